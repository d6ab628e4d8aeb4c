// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Peak resident memory of opening one picture, in bytes per pixel.
//   bench_memory make FILE WIDTH HEIGHT   writes a synthetic photo as FILE
//   bench_memory open FILE [NEXT]...      reads each FILE as the window does, filters it, reports VmHWM
//                                         (and on stderr the page faults each Open and its changes took)
#include "moxelFilterWorker.h"
#include "pictureFile.h"
#include "workingMemory.h"
#include "syntheticPhoto.h"

#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

long statusKilobytes(const char* field, const char* file = "/proc/self/status")
{
    std::ifstream status(file);
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

// Pages touched for the first time so far: memory an Open or a pass took
// afresh rather than reusing what the filter kept.
long firstTouches()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        return syntheticPhoto(std::atoi(argv[3]), std::atoi(argv[4]), 42).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if ((argc != 3 && argc != 4) || std::strcmp(argv[1], "open") != 0) {
        std::fprintf(stderr, "usage: bench_memory make FILE WIDTH HEIGHT | bench_memory open FILE [NEXT]\n");
        return 2;
    }
    const long before = statusKilobytes("VmRSS:");
    // As the window drives its worker: the result shown kept, the one
    // before let go; a few changes after each Open.
    moxelFilterWorker worker { filterParameters {} };
    QImage shown;
    double pixels = 0;
    QObject::connect(&worker, &moxelFilterWorker::reported, [&](const workerReport& report) {
        if (report.result.isNull())
            return;
        shown = report.result;
        pixels = std::max(pixels, double(shown.width()) * shown.height());
    });
    quint64 ticket = 0;
    filterParameters values;
    for (int file = 2; file < argc; ++file) {
        const long touchedBefore = firstTouches();
        worker.supersede(++ticket);
        worker.take({workerRequest::open, ticket, values, QSize(), QString::fromLocal8Bit(argv[file]), {}, 0, {}});
        if (shown.isNull())
            return 1;
        for (int change = 0; change < 3; ++change) {
            values.colSigma += 2;
            worker.supersede(++ticket);
            worker.take({workerRequest::change, ticket, values, QSize(), {}, {}, 0, {}});
        }
        std::fprintf(stderr, "%s and 3 changes: %ld page faults\n", argv[file], firstTouches() - touchedBefore);
    }
    const long now = statusKilobytes("VmRSS:");
    const long peak = statusKilobytes("VmHWM:");
    std::printf("pixels %.0f  rss before %ld kB  peak %ld kB  peak per pixel %.1f bytes  (above start: %.1f;"
                " held after: %.1f)\n",
                pixels, before, peak, peak * 1024.0 / pixels, (peak - before) * 1024.0 / pixels,
                (now - before) * 1024.0 / pixels);
    return 0;
}
