// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The full pass on a 12-MP photo-like picture, timed with a plain clock:
// the fastest of a few runs, in milliseconds. For builds without Google
// Benchmark (the Windows cross-build); scripts/windows/bench.sh compares the
// Windows build under Wine with the Linux build on the same machine.
//   bench_full_pass [runs]
#include "moxelFilter.h"
#include "syntheticPhoto.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QImage picture = syntheticPhoto(4000, 3000, 42);
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        moxelFilter filter;
        const auto start = std::chrono::steady_clock::now();
        filter.setImage(picture);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    std::printf("%.1f\n", best);
    return 0;
}
