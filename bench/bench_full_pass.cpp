// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// An Open of a 12-MP JPEG and a full pass on it, as the window's worker runs
// them, timed with a plain clock: the fastest of a few runs of each, in
// milliseconds, printed as "open pass". The Open comes after another picture
// of the same size, decoding included, up to its first result; the pass
// follows a change of Colour Sigma. For builds without Google Benchmark (the
// Windows cross-build): scripts/windows/bench.sh compares the Windows build
// under Wine with the Linux build on the same machine.
//   bench_full_pass [runs]
#include "moxelFilterWorker.h"
#include "syntheticPhoto.h"

#include <QCoreApplication>
#include <QImageWriter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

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
    moxelFilterWorker worker(values);
    QImage shown;
    QObject::connect(&worker, &moxelFilterWorker::reported, [&shown](const workerReport& report) {
        if (!report.result.isNull())
            shown = report.result;
    });
    quint64 ticket = 0;
    const auto open = [&](int which) {
        worker.supersede(++ticket);
        worker.take({workerRequest::open, ticket, values, QSize(), files[which % 2], {}});
    };
    open(0);
    double bestOpen = 1e300;
    double bestPass = 1e300;
    for (int run = 0; run < runs; ++run) {
        bestOpen = std::min(bestOpen, millisecondsOf([&] { open(run + 1); }));
        values.colSigma = values.colSigma == 31 ? 33 : 31;
        bestPass = std::min(bestPass, millisecondsOf([&] {
            worker.supersede(++ticket);
            worker.take({workerRequest::change, ticket, values, QSize(), {}, {}});
        }));
    }
    if (shown.isNull())
        return 1;
    std::printf("%.1f %.1f\n", bestOpen, bestPass);
    return 0;
}
