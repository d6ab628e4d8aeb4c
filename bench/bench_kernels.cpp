// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Each bilateral kernel this CPU runs against cv::bilateralFilter on one
// thread, timed with a plain clock for builds without Google Benchmark (the
// Windows cross-build under Wine, scripts/windows/bench.sh): the fastest of
// a few runs, per setting, printed as "setting kernel milliseconds ratio",
// the ratio to cv::bilateralFilter's time in the same run.
//   bench_kernels [runs [width height]]
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "syntheticPhoto.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <typename Step>
double fastestOf(int runs, Step&& step)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        step();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char* argv[])
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const cv::Size size = argc > 3 ? cv::Size(std::atoi(argv[2]), std::atoi(argv[3])) : cv::Size(4000, 3000);
    const cv::Mat source = syntheticPhotoBgr(size, 42);
    cv::Mat smoothed(source.size(), source.type(), cv::Scalar::all(0));
    cv::setNumThreads(1);

    std::vector<std::string> kernels;
    for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
        kernels.emplace_back(kernel->name);

    struct setting {
        int diameter;
        double sigma;
        const char* name;
    };
    std::printf("%d x %d, one thread, fastest of %d\n", size.width, size.height, runs);
    for (const setting s : { setting { 9, 30, "d9_s30" }, setting { 25, 149, "d25_s149" }, setting { 3, 1, "d3_s1" } }) {
        const double openCv
            = fastestOf(runs, [&] { cv::bilateralFilter(source, smoothed, s.diameter, s.sigma, s.sigma); });
        std::printf("%-9s %-12s %8.0f ms\n", s.name, "opencv", openCv);
        for (const std::string& kernel : kernels) {
            useBilateralKernel(kernel);
            const double ours
                = fastestOf(runs, [&] { bilateralSmooth(source, smoothed, s.diameter, s.sigma, s.sigma); });
            std::printf("%-9s %-12s %8.0f ms %6.2f\n", s.name, kernel.c_str(), ours, ours / openCv);
        }
        useBilateralKernel({});
        std::fflush(stdout);
    }
    return 0;
}
