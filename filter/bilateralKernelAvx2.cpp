// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AVX2 + FMA kernel: eight pixels at a time, the four sums in registers
// across all taps. Same arithmetic as the scalar kernel (bilateralKernels.h).
// Whole rows take the weights looked up once per pair of pixels
// (bilateralKernelAvx2Pairs.cpp); smoothRow here looks up every tap of each
// pixel, for rows whose pixels are gathered apart from their neighbours.
#include "bilateralKernelAvx2Common.h"

#include <opencv2/core.hpp>

#include <algorithm>

#if MOXEL_X86

namespace {

using namespace avx2;

// Tap k's weights for eight indices: ready-made for small colour sigmas (the
// table's 32 entries then hold every non-zero one), else space[k] times a
// gathered colour weight.
template <bool scaled>
MOXEL_AVX2 inline __m256 tapWeight(const bilateralTables& t, int k, __m256i index)
{
    if (scaled)
        return lookUp32(loadWeights(t.scaledWeights.data() + k * bilateralTables::scaledEntries), index);
    return _mm256_mul_ps(_mm256_set1_ps(t.space[size_t(k)]), _mm256_i32gather_ps(t.colour.data(), index, 4));
}

template <bool scaled>
MOXEL_AVX2 inline tapInputs tap(const bilateralTables& t, const bilateralRow& row, int x, int k, __m256i centre)
{
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.neighbours[k] + x));
    const float* plane = row.planes[k] + x;
    tapInputs in;
    in.weight = tapWeight<scaled>(t, k, colourIndex(q, centre));
    in.b = _mm256_loadu_ps(plane);
    in.g = _mm256_loadu_ps(plane + row.planeStride);
    in.r = _mm256_loadu_ps(plane + 2 * row.planeStride);
    return in;
}

// One tap in window order, keeping clear of subnormal numbers (slow on every
// CPU) where that changes nothing: zero weights come from a zero colour
// weight, and subnormal weights (< 2^-126) are dropped in lanes whose sums
// absorb them anyway: wsum + w == wsum once wsum >= 2^-102, and
// fma(C, w, sum) == sum for C <= 255 once sum >= 2^-94.
MOXEL_AVX2 inline void addTapSkippingTiny(sums8& s, const bilateralTables& t, const bilateralRow& row, int x, int k,
    __m256i centre)
{
    const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.neighbours[k] + x));
    const __m256i index = colourIndex(q, centre);
    __m256 colourWeight = _mm256_i32gather_ps(t.colour.data(), index, 4);
    const __m256i notNormal = _mm256_cmpgt_epi32(index, _mm256_set1_epi32(t.normalBelow[size_t(k)] - 1));
    if (!_mm256_testz_si256(notNormal, notNormal)) {
        const __m256i subnormal
            = _mm256_andnot_si256(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(t.zeroFrom[size_t(k)] - 1)), notNormal);
        if ((_mm256_movemask_ps(_mm256_castsi256_ps(subnormal)) & ~absorbsTinyWeights(s)) == 0)
            colourWeight = _mm256_andnot_ps(_mm256_castsi256_ps(notNormal), colourWeight);
    }
    const __m256 w = _mm256_mul_ps(_mm256_set1_ps(t.space[size_t(k)]), colourWeight);
    const float* plane = row.planes[k] + x;
    addFused(s, { w, _mm256_loadu_ps(plane), _mm256_loadu_ps(plane + row.planeStride),
                     _mm256_loadu_ps(plane + 2 * row.planeStride) });
}

template <bool scaled, bool tapByTap, bool guardTiny>
MOXEL_AVX2 inline sums8 sumBlock(const bilateralTables& t, const bilateralRow& row, int x)
{
    const __m256i centre = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.centre + x));
    sums8 s { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    const int taps = t.taps();
    int k = 0;
    if (!tapByTap) {
        for (; k + 4 <= taps; k += 4) {
            tapInputs in[4];
            for (int i = 0; i < 4; ++i)
                in[i] = tap<scaled>(t, row, x, k + i, centre);
            addFour(s, in);
        }
    }
    for (; k < taps; ++k) {
        if (tapByTap && guardTiny)
            addTapSkippingTiny(s, t, row, x, k, centre);
        else
            addFused(s, tap<scaled>(t, row, x, k, centre));
    }
    return s;
}

template <bool scaled, bool guardTiny>
MOXEL_AVX2 void smoothRowWith(const bilateralTables& t, const bilateralRow& row)
{
    const int sequentialEnd = sequentialColumns(row.width);
    int x = 0;
    for (; x < sequentialEnd; x += 8)
        storeBlock(sumBlock<scaled, true, guardTiny>(t, row, x), row.out + 3 * x, 8);
    for (; x < row.width; x += 8)
        storeBlock(sumBlock<scaled, false, false>(t, row, x), row.out + 3 * x, std::min(8, row.width - x));
}

void smoothRow(const bilateralTables& t, const bilateralRow& row)
{
    if (!t.scaledWeights.empty())
        smoothRowWith<true, false>(t, row);
    else if (t.subnormalWeights)
        smoothRowWith<false, true>(t, row);
    else
        smoothRowWith<false, false>(t, row);
}

// Four pixels per 16-byte load; the last few one by one, so that nothing
// past the row is read.
MOXEL_AVX2 void widen(const std::uint8_t* bgr, std::uint32_t* pixels, int count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int i = 0;
    for (; i + 6 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * i)), spread));
    for (; i < count; ++i)
        pixels[i] = std::uint32_t(bgr[3 * i]) | std::uint32_t(bgr[3 * i + 1]) << 8 | std::uint32_t(bgr[3 * i + 2]) << 16;
}

MOXEL_AVX2 void splitPlanes(const std::uint32_t* pixels, float* blue, float* green, float* red, int count)
{
    const __m256i byteMask = _mm256_set1_epi32(0xff);
    for (int i = 0; i < count; i += 8) {
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i));
        _mm256_storeu_ps(blue + i, _mm256_cvtepi32_ps(_mm256_and_si256(q, byteMask)));
        _mm256_storeu_ps(green + i, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(q, 8), byteMask)));
        _mm256_storeu_ps(red + i, _mm256_cvtepi32_ps(_mm256_srli_epi32(q, 16)));
    }
}

// The look-up way timed fastest when first needed.
void weighRowTimed(const bilateralTables& tables, const bilateralWeighing& weighing)
{
    static const weighRowFunction faster = fasterWeighRow();
    faster(tables, weighing);
}

constexpr bilateralKernel avx2Kernel { "avx2", widen, splitPlanes, smoothRow, false, weighRowTimed, avx2::sumRow };
constexpr bilateralKernel avx2GatherKernel { "avx2-gather", widen, splitPlanes, smoothRow, false, weighRowGathering,
    avx2::sumRow };
constexpr bilateralKernel avx2LoadsKernel { "avx2-loads", widen, splitPlanes, smoothRow, false, weighRowLoading,
    avx2::sumRow };

const bilateralKernel* ifAvx2(const bilateralKernel* kernel)
{
    return cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3) ? kernel : nullptr;
}

} // namespace

const bilateralKernel* avx2BilateralKernel()
{
    return ifAvx2(&avx2Kernel);
}

const bilateralKernel* avx2GatherBilateralKernel()
{
    return ifAvx2(&avx2GatherKernel);
}

const bilateralKernel* avx2LoadsBilateralKernel()
{
    return ifAvx2(&avx2LoadsKernel);
}

#else

const bilateralKernel* avx2BilateralKernel()
{
    return nullptr;
}

const bilateralKernel* avx2GatherBilateralKernel()
{
    return nullptr;
}

const bilateralKernel* avx2LoadsBilateralKernel()
{
    return nullptr;
}

#endif
