// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Our bilateral filter against cv::bilateralFilter on a 12-MP photo-like
// picture, per kernel and thread count, for the slider's usual, largest and
// smallest settings; and the filter's full pass and first pass after opening
// beside our bilateral alone. The figures that matter are ratios within one
// run (bench/bilateral_table.sh prints them).
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "moxelFilter.h"
#include "syntheticPhoto.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <string>

namespace {

constexpr int photoWidth = 4000, photoHeight = 3000;

struct setting {
    int diameter;
    double sigma;
    const char* name;
};
// d25_s30: Distance Sigma 25 at the window's colour sigma, whose weights
// can be subnormal (the kernels' guard against them then runs).
const setting settings[] = { { 9, 30, "d9_s30" }, { 25, 149, "d25_s149" }, { 25, 30, "d25_s30" }, { 3, 1, "d3_s1" } };

const cv::Mat& photoBgr()
{
    static const cv::Mat photo = syntheticPhotoBgr(cv::Size(photoWidth, photoHeight), 42);
    return photo;
}

void openCvBilateral(benchmark::State& state, setting s, int threads)
{
    cv::setNumThreads(threads);
    const cv::Mat& source = photoBgr();
    cv::Mat smoothed(source.size(), source.type(), cv::Scalar::all(0));
    for (auto _ : state)
        cv::bilateralFilter(source, smoothed, s.diameter, s.sigma, s.sigma);
    cv::setNumThreads(-1);
}

void ourBilateral(benchmark::State& state, setting s, int threads, std::string kernel)
{
    cv::setNumThreads(threads);
    useBilateralKernel(kernel);
    const cv::Mat& source = photoBgr();
    cv::Mat smoothed(source.size(), source.type(), cv::Scalar::all(0));
    for (auto _ : state)
        bilateralSmooth(source, smoothed, s.diameter, s.sigma, s.sigma);
    useBilateralKernel({});
    cv::setNumThreads(-1);
}

const QImage& photo()
{
    static const QImage picture = syntheticPhoto(photoWidth, photoHeight, 42);
    return picture;
}

// Default parameters (d 9, sigma 30), both cores, the fastest kernel. The
// colour sigma alternates between 29 and 31 so that every pass reruns every
// stage (setting the value it already has would run nothing); both cost what
// 30 costs.
void fullPass(benchmark::State& state, std::string kernel)
{
    useBilateralKernel(kernel);
    moxelFilter filter;
    filter.setImage(photo());
    int colSigma = 29;
    for (auto _ : state)
        filter.setColSigma(colSigma ^= 2);  // 31, 29, 31, ...
    useBilateralKernel({});
}

void firstPassAfterSetImage(benchmark::State& state)
{
    for (auto _ : state) {
        moxelFilter filter;
        filter.setImage(photo());
        benchmark::DoNotOptimize(filter.resultImage().constBits());
        state.PauseTiming();
        filter = moxelFilter();  // release outside the timing
        state.ResumeTiming();
    }
}

void registerAll()
{
    for (const setting& s : settings)
        for (int threads : { 1, 2 }) {
            const std::string suffix = std::string("/") + s.name + "/threads:" + std::to_string(threads);
            benchmark::RegisterBenchmark(("bilateral/opencv" + suffix).c_str(), openCvBilateral, s, threads)
                ->Unit(benchmark::kMillisecond)->UseRealTime();
            for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
                benchmark::RegisterBenchmark((std::string("bilateral/") + kernel->name + suffix).c_str(), ourBilateral,
                    s, threads, std::string(kernel->name))
                    ->Unit(benchmark::kMillisecond)->UseRealTime();
        }
    benchmark::RegisterBenchmark("pass/full", fullPass, std::string())->Unit(benchmark::kMillisecond)->UseRealTime();
    // The same with the AVX2 kernel, as on the many CPUs without AVX-512.
    if (avx2BilateralKernel() && bilateralKernelsOnThisCpu().back() != avx2BilateralKernel())
        benchmark::RegisterBenchmark("pass/full:avx2", fullPass, std::string("avx2"))
            ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("pass/firstAfterSetImage", firstPassAfterSetImage)
        ->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
