// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A control change on a large photo: the exact screen image for a canvas
// against the full pass for the same change. Each
// iteration moves one control between two neighbouring values, so each one
// computes anew: Distance Sigma (everything from the smoothing on) or the
// Edge Threshold (the outline and the result). The figure that matters is
// screen / full within one run, and view / full for the exact pixels of a
// view at actual pixels (100 %) around the picture's middle.
//   bench_screen [--benchmark_filter=...]
#include "moxelFilter.h"
#include "syntheticPhoto.h"
#include "viewSampling.h"

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>

namespace {

enum change { smoothing, outline };

filterParameters valuesFor(change what, int sigma, bool flip)
{
    filterParameters p;
    p.distSigma = what == smoothing && flip ? sigma - 2 : sigma;
    p.edgeThreshold = what == outline && flip ? 60 : 80;
    return p;
}

// One filter per picture size and sigma, with the picture open and filtered.
moxelFilter& filterFor(int width, int height, int sigma)
{
    static std::map<std::array<int, 3>, std::unique_ptr<moxelFilter>> filters;
    std::unique_ptr<moxelFilter>& filter = filters[{ width, height, sigma }];
    if (!filter) {
        filter = std::make_unique<moxelFilter>(valuesFor(smoothing, sigma, false));
        filter->setImage(syntheticPhoto(width, height, 42));
    }
    return *filter;
}

// Runs `step` once per iteration with the values of that iteration's change,
// on the filter for the benchmark's picture; the filter ends as it began.
template <typename Step>
void changeEachIteration(benchmark::State& state, Step&& step)
{
    const change what = change(state.range(3));
    const int sigma = int(state.range(2));
    moxelFilter& filter = filterFor(int(state.range(0)), int(state.range(1)), sigma);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        step(filter, valuesFor(what, sigma, flip));
    }
    filter.update(valuesFor(what, sigma, false));
}

void fullPass(benchmark::State& state)
{
    changeEachIteration(state, [](moxelFilter& filter, const filterParameters& p) { filter.update(p); });
}

void screenImage(benchmark::State& state)
{
    const QSize canvas(int(state.range(4)), int(state.range(5)));
    changeEachIteration(state, [&](moxelFilter& filter, const filterParameters& p) {
        const QImage screen = filter.screenImage(p, canvas);
        // Null: the program goes straight to the full pass.
        state.counters["shown"] = screen.isNull() ? 0 : 1;
        benchmark::DoNotOptimize(screen.constBits());
    });
}

void viewAtActualPixels(benchmark::State& state)
{
    const QSize canvas(int(state.range(4)), int(state.range(5)));
    const auto gridFor = [canvas](QSize picture) {
        const QPoint middle((canvas.width() - picture.width()) / 2, (canvas.height() - picture.height()) / 2);
        return sampledView(picture, canvas, { middle, 1.0 }).grid;
    };
    changeEachIteration(state, [&](moxelFilter& filter, const filterParameters& p) {
        const QImage view = filter.screenImage(p, gridFor);
        state.counters["shown"] = view.isNull() ? 0 : 1;
        benchmark::DoNotOptimize(view.constBits());
    });
}

// 40 MP at Distance Sigma 25, 12 MP at 9 (7744 x 5163 and 4000 x 3000), on
// an 800 x 520 canvas and on a small one.
void sizes(benchmark::internal::Benchmark* b)
{
    for (const int what : { smoothing, outline }) {
        b->Args({ 7744, 5163, 25, what, 800, 520 });
        b->Args({ 7744, 5163, 25, what, 400, 260 });
        b->Args({ 4000, 3000, 9, what, 800, 520 });
    }
    b->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();
}

} // namespace

BENCHMARK(fullPass)->Apply(sizes);
BENCHMARK(screenImage)->Apply(sizes);
BENCHMARK(viewAtActualPixels)->Apply(sizes);

BENCHMARK_MAIN();
