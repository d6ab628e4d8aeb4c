// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Peak resident memory of opening one picture, in bytes per pixel.
//   bench_memory make FILE WIDTH HEIGHT   writes a synthetic photo as FILE
//   bench_memory open FILE                reads FILE as the window does, filters it, reports VmHWM
#include "moxelFilter.h"
#include "pictureFile.h"
#include "workingMemory.h"
#include "syntheticPhoto.h"

#include <QFile>
#include <QTextStream>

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

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
        return syntheticPhoto(std::atoi(argv[3]), std::atoi(argv[4]), 42).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (argc != 3 || std::strcmp(argv[1], "open") != 0) {
        std::fprintf(stderr, "usage: bench_memory make FILE WIDTH HEIGHT | bench_memory open FILE\n");
        return 2;
    }
    const long before = statusKilobytes("VmRSS:");
    moxelFilter filter;
    {
        // As the window's worker opens it: a JPEG decoded straight into the
        // source buffer, any other picture through Qt's reader.
        workingPictureReading reading = readWorkingPicture(QString::fromLocal8Bit(argv[2]), allocateSourceBuffer);
        if (reading.isNull())
            return 1;
        if (reading.source.empty())
            filter.setWaitingImage(std::move(reading.picture));
        else
            filter.setWaitingImage(std::move(reading.source));
        filter.update(filter.parameters());
    }
    filter.setEdgeThreshold(81);
    filter.setQuantizeLevels(11);
    const double pixels = double(filter.resultImage().width()) * filter.resultImage().height();
    const long peak = statusKilobytes("VmHWM:");
    const long huge = statusKilobytes("AnonHugePages:", "/proc/self/smaps_rollup");
    std::printf("pixels %.0f  rss before %ld kB  peak %ld kB  peak per pixel %.1f bytes  (above start: %.1f)"
                "  in huge pages now %ld kB\n",
                pixels, before, peak, peak * 1024.0 / pixels, (peak - before) * 1024.0 / pixels, huge);
    return 0;
}
