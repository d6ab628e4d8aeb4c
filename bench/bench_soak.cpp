// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Soak: 10,000 control changes of every kind on a 1-megapixel picture, with
// the resident memory before and after. A pass must leave nothing behind, so
// the figure must not grow; the program fails if it grows by more than a
// rounding margin.
//
// Each figure is taken twice: as it is, and after handing the allocator's
// free memory back to the system. Only the second counts: the allocator keeps
// the largest scratch block the bilateral filter has asked for (up to a few
// megabytes, once, on the first wide window of a new size), which is reuse,
// not a leak.
//   bench_soak [CHANGES]
#include "moxelFilter.h"
#include "syntheticPhoto.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

long statusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

struct residentSize {
    long asIs;
    long trimmed;
};

residentSize measure()
{
    residentSize size { statusKilobytes("VmRSS:"), 0 };
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    size.trimmed = statusKilobytes("VmRSS:");
    return size;
}

enum change { edgeThreshold, quantizeLevels, toQuantize, distSigma, colSigma, kinds };
const char* const changeNames[kinds]
    = { "edge threshold", "levels", "quantization checkbox", "distance sigma", "colour sigma" };

// Sigma changes are full passes, up to a hundred times slower than the
// others: one change in fifty is a sigma, the rest move the cheap controls
// as a user drags them.
change pickChange(int index, QRandomGenerator& random)
{
    if (index % 100 == 0)
        return distSigma;
    if (index % 100 == 50)
        return colSigma;
    const int draw = random.bounded(100);
    return draw < 45 ? edgeThreshold : draw < 80 ? quantizeLevels : toQuantize;
}

// The slider ranges of the window; even sigmas are refused, as they are there.
void apply(moxelFilter& filter, change kind, QRandomGenerator& random)
{
    switch (kind) {
    case edgeThreshold:
        filter.setEdgeThreshold(random.bounded(1, 501));
        break;
    case quantizeLevels:
        filter.setQuantizeLevels(random.bounded(1, 51));
        break;
    case toQuantize:
        filter.setToQuantize(!filter.parameters().toQuantize);
        break;
    case distSigma:
        filter.setDistSigma(random.bounded(3, 26));
        break;
    case colSigma:
        filter.setColSigma(random.bounded(0, 151));
        break;
    case kinds:
        break;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    const int changes = argc > 1 ? std::atoi(argv[1]) : 10000;
    // Growth below this is page rounding and allocator bookkeeping, not a leak.
    constexpr long marginKilobytes = 2048;

    moxelFilter filter;
    filter.setImage(syntheticPhoto(1000, 1000, 7));
    QRandomGenerator random(1234);
    // One change of each kind first, so that thread pools and the
    // allocator's arenas are in place before the first measurement.
    for (int kind = 0; kind < kinds; ++kind)
        apply(filter, change(kind), random);
    apply(filter, edgeThreshold, random);

    const residentSize before = measure();
    std::printf("1000 x 1000 picture, %d changes\nVmRSS before: %ld kB, trimmed %ld kB\n", changes, before.asIs,
        before.trimmed);
    std::array<int, kinds> counts {};
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < changes; ++i) {
        const change kind = pickChange(i, random);
        apply(filter, kind, random);
        ++counts[kind];
        if ((i + 1) % 2000 == 0)
            std::printf("  after %5d changes: VmRSS %ld kB\n", i + 1, statusKilobytes("VmRSS:"));
    }
    // Measured after the same kind of change as before.
    apply(filter, edgeThreshold, random);
    const residentSize after = measure();

    for (int kind = 0; kind < kinds; ++kind)
        std::printf("  %-22s %5d changes\n", changeNames[kind], counts[kind]);
    std::printf("VmRSS after:  %ld kB (%+ld kB), trimmed %ld kB (%+ld kB)\nVmHWM: %ld kB\n%.1f s, %.2f ms per change\n",
        after.asIs, after.asIs - before.asIs, after.trimmed, after.trimmed - before.trimmed, statusKilobytes("VmHWM:"),
        clock.elapsed() / 1000.0, double(clock.elapsed()) / changes);
    if (after.trimmed - before.trimmed > marginKilobytes) {
        std::printf("FAIL: resident memory grew by %ld kB\n", after.trimmed - before.trimmed);
        return 1;
    }
    return 0;
}
