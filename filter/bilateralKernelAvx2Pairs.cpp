// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AVX2 + FMA kernel's weights looked up once per pair of pixels
// (bilateralWeighing): the forward half of a row's weights, looked up with
// vgatherdps or with eight scalar loads, and a row's sums from those rows.
// The colour look-ups bound the kernel: vgatherdps is slower than eight
// scalar loads on some CPUs (AMD Zen 2 and 3) and faster on others, so the
// way is chosen by timing both once.
#include "bilateralKernelAvx2Common.h"

#if MOXEL_X86

#include <algorithm>
#include <chrono>
#include <cfloat>
#include <cstddef>
#include <vector>

namespace avx2 {

namespace {

// colour[at[0]] .. colour[at[7]], one scalar load each.
MOXEL_AVX2 inline __m256 lookUpByLoads(const float* colour, const std::int32_t* at)
{
    __m128 low = _mm_load_ss(colour + at[0]);
    __m128 high = _mm_load_ss(colour + at[4]);
    low = _mm_insert_ps(low, _mm_load_ss(colour + at[1]), 0x10);
    high = _mm_insert_ps(high, _mm_load_ss(colour + at[5]), 0x10);
    low = _mm_insert_ps(low, _mm_load_ss(colour + at[2]), 0x20);
    high = _mm_insert_ps(high, _mm_load_ss(colour + at[6]), 0x20);
    low = _mm_insert_ps(low, _mm_load_ss(colour + at[3]), 0x30);
    high = _mm_insert_ps(high, _mm_load_ss(colour + at[7]), 0x30);
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

enum class lookUp { gather, loads, scaled };

// Lanes holding a subnormal weight (zero is not one).
MOXEL_AVX2 inline __m256 tinyLanes(__m256 w)
{
    return _mm256_and_ps(_mm256_cmp_ps(w, _mm256_set1_ps(FLT_MIN), _CMP_LT_OQ),
        _mm256_cmp_ps(w, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// The scalar loads take their indices from memory, worked out and stored
// a stretch of columns ahead: moving the indices from vector registers to
// integer ones bounded the look-ups (measured on AMD Zen: the whole pass was
// 12 % slower at d25 and 6 % at d9 with them moved, even two to a 64-bit move).
constexpr int indexStretch = 256;

template <lookUp way, bool guardTiny>
MOXEL_AVX2 void weighWith(const bilateralTables& t, const bilateralWeighing& in)
{
    const int forward = centreTap(t.taps());
    const float* colour = t.colour.data();
    alignas(32) std::int32_t indices[indexStretch];
    for (int j = 0; j < forward; ++j) {
        const std::size_t k = std::size_t(forward + 1 + j);
        const __m256 space = _mm256_set1_ps(t.space[k]);
        weightTable32 scaled {};
        if (way == lookUp::scaled)
            scaled = loadWeights(t.scaledWeights.data() + k * bilateralTables::scaledEntries);
        const std::uint32_t* neighbour = in.neighbours[j];
        float* weights = in.weights[j];
        __m256 tiny = _mm256_setzero_ps();
        if (way == lookUp::loads) {
            for (int start = 0; start < in.count; start += indexStretch) {
                const int end = std::min(in.count, start + indexStretch);
                for (int x = start; x < end; x += 8)
                    _mm256_store_si256(reinterpret_cast<__m256i*>(indices + (x - start)),
                        colourIndex(loadPixels(neighbour + x), loadPixels(in.centre + x)));
                for (int x = start; x < end; x += 8) {
                    const __m256 w = _mm256_mul_ps(space, lookUpByLoads(colour, indices + (x - start)));
                    if (guardTiny)
                        tiny = _mm256_or_ps(tiny, tinyLanes(w));
                    _mm256_storeu_ps(weights + x, w);
                }
            }
        } else {
            for (int x = 0; x < in.count; x += 8) {
                const __m256i index = colourIndex(loadPixels(neighbour + x), loadPixels(in.centre + x));
                const __m256 w = way == lookUp::scaled ? lookUp32(scaled, index)
                                                       : _mm256_mul_ps(space, _mm256_i32gather_ps(colour, index, 4));
                if (guardTiny)
                    tiny = _mm256_or_ps(tiny, tinyLanes(w));
                _mm256_storeu_ps(weights + x, w);
            }
        }
        in.tiny[j] = guardTiny && _mm256_movemask_ps(tiny) != 0;
    }
}

template <lookUp way>
void weighRowBy(const bilateralTables& t, const bilateralWeighing& in)
{
    if (!t.scaledWeights.empty())
        weighWith<lookUp::scaled, false>(t, in);
    else if (t.subnormalWeights)
        weighWith<way, true>(t, in);
    else
        weighWith<way, false>(t, in);
}

MOXEL_AVX2 inline tapInputs tapFromRows(const bilateralRow& row, int x, int k)
{
    const float* plane = row.planes[k] + x;
    return { _mm256_loadu_ps(row.weights[k] + x), _mm256_loadu_ps(plane), _mm256_loadu_ps(plane + row.planeStride),
        _mm256_loadu_ps(plane + 2 * row.planeStride) };
}

// Taps one at a time in window order, for `blocks` blocks of eight pixels
// side by side: their sums are independent, so that the additions of one
// block do not wait for those of the tap before. In a row of weights that
// may hold subnormal ones, those are dropped where the sums absorb them
// unchanged (see absorbsTinyWeights), as CPUs compute with them very slowly.
template <int blocks, bool guardTiny>
MOXEL_AVX2 inline void sumTapByTap(const bilateralTables& t, const bilateralRow& row, int x)
{
    sums8 s[blocks];
    for (sums8& block : s)
        block = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const int taps = t.taps(), centre = centreTap(taps);
    for (int k = 0; k < taps; ++k) {
        const float* weights = row.weights[k] + x;
        const float* plane = row.planes[k] + x;
        const bool tinyRow = guardTiny && row.tiny[k];
        // The taps before the centre read rows of weights written up to
        // radius rows ago, too many rows at once for the CPU to foresee.
        if (k < centre)
            _mm_prefetch(reinterpret_cast<const char*>(weights + 64), _MM_HINT_T0);
        for (int i = 0; i < blocks; ++i) {
            tapInputs in { _mm256_loadu_ps(weights + 8 * i), _mm256_loadu_ps(plane + 8 * i),
                _mm256_loadu_ps(plane + row.planeStride + 8 * i), _mm256_loadu_ps(plane + 2 * row.planeStride + 8 * i) };
            if (tinyRow) {
                const __m256 tiny = tinyLanes(in.weight);
                const int tinyMask = _mm256_movemask_ps(tiny);
                if (tinyMask != 0 && (tinyMask & ~absorbsTinyWeights(s[i])) == 0)
                    in.weight = _mm256_andnot_ps(tiny, in.weight);
            }
            addFused(s[i], in);
        }
    }
    for (int i = 0; i < blocks; ++i)
        storeBlock(s[i], row.out + 3 * (x + 8 * i), 8);
}

MOXEL_AVX2 inline sums8 sumInFours(const bilateralTables& t, const bilateralRow& row, int x)
{
    sums8 s { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const int taps = t.taps();
    int k = 0;
    for (; k + 4 <= taps; k += 4) {
        const tapInputs in[4] = { tapFromRows(row, x, k), tapFromRows(row, x, k + 1), tapFromRows(row, x, k + 2),
            tapFromRows(row, x, k + 3) };
        addFour(s, in);
    }
    for (; k < taps; ++k)
        addFused(s, tapFromRows(row, x, k));
    return s;
}

// Blocks summed side by side. Each tap's fmas wait for the tap before, so
// more blocks keep more of them in flight: three when the 16 registers hold
// their sums and each tap's weight (the sums measured 10 % faster than with
// two on AMD Zen at d25), two where the guard against tiny weights needs registers of its
// own (three measured 8 % slower there; four spill either way).
template <bool guardTiny>
constexpr int sideBySide = guardTiny ? 2 : 3;

template <bool guardTiny>
MOXEL_AVX2 void sumRowWith(const bilateralTables& t, const bilateralRow& row)
{
    constexpr int blocks = sideBySide<guardTiny>;
    const int sequentialEnd = sequentialColumns(row.width);
    int x = 0;
    for (; x + 8 * blocks <= sequentialEnd; x += 8 * blocks)
        sumTapByTap<blocks, guardTiny>(t, row, x);
    for (; x < sequentialEnd; x += 8)
        sumTapByTap<1, guardTiny>(t, row, x);
    for (; x < row.width; x += 8)
        storeBlock(sumInFours(t, row, x), row.out + 3 * x, std::min(8, row.width - x));
}

// A block of picture-like pixels (smooth runs with steps) and tables of the
// usual setting, for timing the two ways of looking up.
struct timingBlock {
    static constexpr int width = 512, rows = 5;
    bilateralTables tables;
    std::vector<std::uint32_t> pixels;
    std::vector<float> weights;
    std::vector<const std::uint32_t*> neighbours;
    std::vector<float*> weightRows;
    std::vector<std::uint8_t> tiny;

    timingBlock()
    {
        tables.radius = 4;
        tables.colour.resize(bilateralTables::colourEntries);
        for (int i = 0; i < bilateralTables::colourEntries; ++i)
            tables.colour[std::size_t(i)] = 1.f / float(1 + i);
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx)
                if (dy * dy + dx * dx <= 16) {
                    tables.space.push_back(1.f / float(1 + dy * dy + dx * dx));
                    tables.tapRow.push_back(dy);
                    tables.tapColumn.push_back(dx);
                }
        const int stride = width + 2 * 8 + bilateralRowPadding;
        pixels.resize(std::size_t(rows) * std::size_t(stride));
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            pixels[i] = (i % 7 == 0 ? state >> 8 : pixels[i ? i - 1 : 0] + (state >> 30)) & 0xffffffu;
        }
        const int forward = centreTap(tables.taps());
        weights.resize(std::size_t(forward) * std::size_t(stride));
        tiny.resize(std::size_t(forward));
        for (int j = 0; j < forward; ++j) {
            const std::size_t k = std::size_t(forward + 1 + j);
            neighbours.push_back(pixels.data() + std::size_t(tables.tapRow[k]) * std::size_t(stride) + 8
                + tables.tapColumn[k]);
            weightRows.push_back(weights.data() + std::size_t(j) * std::size_t(stride));
        }
    }

    double secondsFor(weighRowFunction weigh)
    {
        const bilateralWeighing in { pixels.data() + 8, neighbours.data(), weightRows.data(), tiny.data(), width };
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i)
            weigh(tables, in);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

} // namespace

void weighRowGathering(const bilateralTables& tables, const bilateralWeighing& weighing)
{
    weighRowBy<lookUp::gather>(tables, weighing);
}

void weighRowLoading(const bilateralTables& tables, const bilateralWeighing& weighing)
{
    weighRowBy<lookUp::loads>(tables, weighing);
}

void sumRow(const bilateralTables& t, const bilateralRow& row)
{
    if (t.subnormalWeights && t.scaledWeights.empty())
        sumRowWith<true>(t, row);
    else
        sumRowWith<false>(t, row);
}

// Fastest of many short turns each, the turns alternating, so that a busy
// machine disturbs both alike; a few milliseconds once.
weighRowFunction fasterWeighRow()
{
    timingBlock block;
    double gathering = 1e9, loading = 1e9;
    for (int turn = 0; turn < 25; ++turn) {
        gathering = std::min(gathering, block.secondsFor(weighRowGathering));
        loading = std::min(loading, block.secondsFor(weighRowLoading));
    }
    return loading < gathering ? weighRowLoading : weighRowGathering;
}

} // namespace avx2

#endif
