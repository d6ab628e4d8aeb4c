// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Saving a filtered 48-MP photo as PNG the way the window does
// (writePicture: libpng row by row, telling its progress, through a
// QSaveFile) against libpng alone writing the same pixels into a plain file
// at the same zlib level (what pnmtopng does), and against Qt's own writer.
// Compare the times as ratios to BM_libpngAlone within one run.
#include "libpngAlone.h"
#include "moxelFilter.h"
#include "pictureFormats.h"
#include "pictureWriter.h"
#include "syntheticPhoto.h"

#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <benchmark/benchmark.h>

namespace {

const QImage& filtered48Mp()
{
    static const QImage result = [] {
        moxelFilter filter;
        filter.setImage(syntheticPhoto(8000, 6000, 42));
        return filter.resultImage();
    }();
    return result;
}

const int zlibLevel = (100 - pngQuality) * 9 / 91;

void setSize(benchmark::State& state, const QString& path)
{
    const QImage& picture = filtered48Mp();
    state.counters["size_ratio"] = double(QFileInfo(path).size()) / (double(picture.width()) * picture.height() * 3);
    state.counters["zlib_level"] = zlibLevel;
    QFile::remove(path);
}

void BM_libpngAlone(benchmark::State& state)
{
    const QImage& picture = filtered48Mp();
    const char* path = "bench_save_libpng.png";
    for (auto _ : state) {
        if (!writeWithLibpngAlone(picture, path, zlibLevel)) {
            state.SkipWithError("libpng failed");
            break;
        }
    }
    setSize(state, QString::fromLatin1(path));
}

void BM_ourSave(benchmark::State& state)
{
    const QImage& picture = filtered48Mp();
    const QString path = QStringLiteral("bench_save_ours.png");
    int told = 0;
    for (auto _ : state) {
        if (!writePicture(picture, path, nullptr, std::nullopt, [&told](double) { ++told; }))
            state.SkipWithError("the file could not be written");
    }
    state.counters["progress_reports"] = double(told) / double(state.iterations());
    setSize(state, path);
}

void BM_qtWriter(benchmark::State& state)
{
    const QImage& picture = filtered48Mp();
    const QString path = QStringLiteral("bench_save_qt.png");
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        QImageWriter writer(&file, "png");
        writer.setQuality(pngQuality);
        if (!writer.write(picture) || !file.commit())
            state.SkipWithError("the file could not be written");
    }
    setSize(state, path);
}

} // namespace

BENCHMARK(BM_libpngAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ourSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_qtWriter)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
