// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// An Open of a 12-MP JPEG and a full pass on it, as the window's worker runs
// them, timed with a plain clock: the fastest of a few runs of each, in
// milliseconds, printed as "open pass". The Open comes after another picture
// of the same size, decoding included, up to its first result; the pass
// follows a change of Colour Sigma. For builds without Google Benchmark (the
// Windows cross-build): scripts/windows/bench.sh compares the Windows build
// under Wine with the Linux build on the same machine.
//   bench_full_pass [runs [plain]]
#include "moxelFilterWorker.h"
#include "pictureFile.h"
#include "workingMemory.h"
#include "syntheticPhoto.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Step>
double millisecondsOf(Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir folder;
    QString files[2];
    for (int i = 0; i < 2; ++i) {
        files[i] = folder.filePath(QStringLiteral("photo%1.jpg").arg(i));
        QImageWriter writer(files[i], "JPEG");
        writer.setQuality(90);
        if (!writer.write(syntheticPhoto(4000, 3000, unsigned(42 + i)))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(files[i]));
            return 1;
        }
    }

    // The window keeps the result it shows and lets the one before go.
    filterParameters values;
    // "plain": quantization off, as the user may set it.
    values.toQuantize = !(argc > 2 && std::strcmp(argv[2], "plain") == 0);
    moxelFilterWorker worker(values);
    QImage shown;
    QObject::connect(&worker, &moxelFilterWorker::reported, [&shown](const workerReport& report) {
        if (!report.result.isNull())
            shown = report.result;
    });
    quint64 ticket = 0;
    const auto open = [&](int which) {
        worker.supersede(++ticket);
        worker.take({workerRequest::open, ticket, values, QSize(), files[which % 2], {}, 0, {}});
    };
    open(0);
    double bestOpen = 1e300;
    double bestPass = 1e300;
    for (int run = 0; run < runs; ++run) {
        bestOpen = std::min(bestOpen, millisecondsOf([&] { open(run + 1); }));
        values.colSigma = values.colSigma == 31 ? 33 : 31;
        bestPass = std::min(bestPass, millisecondsOf([&] {
            worker.supersede(++ticket);
            worker.take({workerRequest::change, ticket, values, QSize(), {}, {}, 0, {}});
        }));
    }
    if (shown.isNull())
        return 1;
    // Where an Open's time goes besides the pass: the decoding alone, into
    // a buffer of its own and into one already touched, on stderr.
    double bestDecode = 1e300, bestDecodeTouched = 1e300;
    cv::Mat touched = allocateSourceBuffer(QSize(4000, 3000));
    touched.setTo(cv::Scalar::all(0));
    for (int run = 0; run < runs; ++run) {
        bestDecode = std::min(bestDecode, millisecondsOf([&] { readWorkingPicture(files[run % 2], allocateSourceBuffer); }));
        bestDecodeTouched = std::min(bestDecodeTouched, millisecondsOf([&] {
            readWorkingPicture(files[run % 2], [&touched](QSize) { return touched; });
        }));
    }
    std::fprintf(stderr, "decode %.1f ms, into touched memory %.1f ms\n", bestDecode, bestDecodeTouched);
    std::printf("%.1f %.1f\n", bestOpen, bestPass);
    return 0;
}
