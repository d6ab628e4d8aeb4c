// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Filter passes on synthetic photo-like pictures (12 MP and 1 MP, default
// parameters), next to cv::bilateralFilter alone and a plain 12-MP BGR copy,
// so that the passes can be judged as ratios measured in the same run.
#include "moxelFilter.h"
#include "syntheticPhoto.h"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <map>

namespace {

const QImage& photo(int megapixels)
{
    static std::map<int, QImage> photos;
    auto found = photos.find(megapixels);
    if (found == photos.end()) {
        const QSize size = megapixels == 12 ? QSize(4000, 3000) : QSize(1000, 1000);
        found = photos.emplace(megapixels, syntheticPhoto(size.width(), size.height(), 42)).first;
    }
    return found->second;
}

cv::Mat photoBgr(int megapixels)
{
    QImage image = photo(megapixels);
    const cv::Mat bgra(image.height(), image.width(), CV_8UC4, image.bits(), image.bytesPerLine());
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    return bgr;
}

void BM_bilateralAlone(benchmark::State& state)
{
    const cv::Mat source = photoBgr(int(state.range(0)));
    cv::Mat smoothed(source.size(), source.type());
    for (auto _ : state)
        cv::bilateralFilter(source, smoothed, 9, 30, 30);
}

void BM_bgrCopy(benchmark::State& state)
{
    const cv::Mat source = photoBgr(int(state.range(0)));
    cv::Mat copy(source.size(), source.type(), cv::Scalar::all(0));
    for (auto _ : state) {
        source.copyTo(copy);
        benchmark::DoNotOptimize(copy.data);
    }
}

void BM_firstPassAfterSetImage(benchmark::State& state)
{
    const QImage& picture = photo(int(state.range(0)));
    for (auto _ : state) {
        moxelFilter filter;
        filter.setImage(picture);
        benchmark::DoNotOptimize(filter.resultImage().constBits());
        state.PauseTiming();
        filter = moxelFilter();  // release outside the timing
        state.ResumeTiming();
    }
}

moxelFilter& loadedFilter(int megapixels)
{
    static std::map<int, moxelFilter> filters;
    auto found = filters.find(megapixels);
    if (found == filters.end()) {
        found = filters.emplace(megapixels, moxelFilter()).first;
        found->second.setImage(photo(megapixels));
        // As the window's worker does once a result is out.
        found->second.prepareKeptMemory();
    }
    return found->second;
}

// A colour sigma change re-runs every stage; the same value twice would run
// none. Distance sigma stays 9.
void BM_repeatedFullPass(benchmark::State& state)
{
    moxelFilter& filter = loadedFilter(int(state.range(0)));
    int colSigma = 29;
    for (auto _ : state)
        filter.setColSigma(colSigma ^= 2);  // 31, 29, 31, ...
}

void BM_thresholdPass(benchmark::State& state)
{
    moxelFilter& filter = loadedFilter(int(state.range(0)));
    int threshold = 80;
    for (auto _ : state)
        filter.setEdgeThreshold(threshold ^= 1);
    filter.setEdgeThreshold(80);
}

void BM_colourLayerPass(benchmark::State& state)
{
    moxelFilter& filter = loadedFilter(int(state.range(0)));
    int levels = 12;
    for (auto _ : state)
        filter.setQuantizeLevels(levels ^= 1);
    filter.setQuantizeLevels(12);
}

void BM_checkboxPass(benchmark::State& state)
{
    moxelFilter& filter = loadedFilter(int(state.range(0)));
    bool quantize = true;
    for (auto _ : state)
        filter.setToQuantize(quantize = !quantize);
    filter.setToQuantize(true);
}

} // namespace

BENCHMARK(BM_bgrCopy)->Arg(12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bilateralAlone)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_firstPassAfterSetImage)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_repeatedFullPass)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thresholdPass)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_colourLayerPass)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_checkboxPass)->Arg(12)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
