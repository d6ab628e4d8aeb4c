// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving a filtered 48-MP photo as PNG the way the window does (writePicture:
// libpng row by row, telling its progress, through a QSaveFile) against
// libpng alone writing the same pixels into a plain file at the same zlib
// level, timed with a plain clock, the two taken in turns so that both see
// the same load, each first in every other run. Prints the fastest of each in milliseconds and their ratio:
// "libpng ours ratio". For builds without Google Benchmark (the Windows
// cross-build, run under Wine); bench_save_progress measures the same with
// Google Benchmark.
//   bench_png_save [runs] [folder]
#include "libpngAlone.h"
#include "moxelFilter.h"
#include "pictureFormats.h"
#include "pictureWriter.h"
#include "syntheticPhoto.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

template <typename Step>
double millisecondsOf(Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    const bool done = step();
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return done ? elapsed : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QDir folder(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath());
    const int zlibLevel = (100 - pngQuality) * 9 / 91;

    moxelFilter filter;
    filter.setImage(syntheticPhoto(8000, 6000, 42));
    const QImage picture = filter.resultImage();

    const QString alonePath = folder.filePath(QStringLiteral("bench_png_save_libpng.png"));
    const QString oursPath = folder.filePath(QStringLiteral("bench_png_save_ours.png"));
    const QByteArray aloneName = QFile::encodeName(alonePath);
    int told = 0;
    double bestAlone = 1e300;
    double bestOurs = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto alone = [&] { return writeWithLibpngAlone(picture, aloneName.constData(), zlibLevel); };
        const auto ours = [&] {
            return writePicture(picture, oursPath, nullptr, std::nullopt, [&told](double) { ++told; });
        };
        // Each goes first in every other run: the file written second meets
        // the first one's data still being written back to the disk.
        double aloneTime = 0;
        double oursTime = 0;
        if (run % 2 == 0) {
            aloneTime = millisecondsOf(alone);
            oursTime = millisecondsOf(ours);
        } else {
            oursTime = millisecondsOf(ours);
            aloneTime = millisecondsOf(alone);
        }
        if (aloneTime < 0 || oursTime < 0) {
            std::fprintf(stderr, "a PNG could not be written into %s\n", qPrintable(folder.path()));
            return 1;
        }
        bestAlone = std::min(bestAlone, aloneTime);
        bestOurs = std::min(bestOurs, oursTime);
    }
    std::fprintf(stderr, "%dx%d at zlib level %d, %lld and %lld bytes, %d progress reports a save\n", picture.width(),
                 picture.height(), zlibLevel, QFileInfo(alonePath).size(), QFileInfo(oursPath).size(), told / runs);
    QFile::remove(alonePath);
    QFile::remove(oursPath);
    std::printf("%.0f %.0f %.3f\n", bestAlone, bestOurs, bestOurs / bestAlone);
    return 0;
}
