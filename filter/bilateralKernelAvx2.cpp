// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AVX2 + FMA kernel: eight pixels at a time, the four sums in registers
// across all taps. Same arithmetic as the scalar kernel (bilateralKernels.h).
#include "bilateralKernels.h"
#include "x86Target.h"

#include <opencv2/core.hpp>

#include <algorithm>

#if MOXEL_X86

#define MOXEL_AVX2 MOXEL_TARGET("avx2,fma")

namespace {

struct sums8 {
    __m256 weight, b, g, r;
};

// A tap's 32 ready-made weights (scaledWeights), eight to a register.
struct weightTable32 {
    __m256 part[4];
};

MOXEL_AVX2 inline weightTable32 loadWeights(const float* weights)
{
    weightTable32 table;
    for (int i = 0; i < 4; ++i)
        table.part[i] = _mm256_loadu_ps(weights + 8 * i);
    return table;
}

// table[index] for eight indices 0..765, 0 past the 32 entries.
MOXEL_AVX2 inline __m256 lookUp32(const weightTable32& table, __m256i index)
{
    const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(index, 28));
    const __m256 low = _mm256_blendv_ps(_mm256_permutevar8x32_ps(table.part[0], index),
        _mm256_permutevar8x32_ps(table.part[1], index), bit3);
    const __m256 high = _mm256_blendv_ps(_mm256_permutevar8x32_ps(table.part[2], index),
        _mm256_permutevar8x32_ps(table.part[3], index), bit3);
    const __m256 value = _mm256_blendv_ps(low, high, _mm256_castsi256_ps(_mm256_slli_epi32(index, 27)));
    return _mm256_andnot_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(index, _mm256_set1_epi32(31))), value);
}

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

MOXEL_AVX2 inline __m256i colourIndex(__m256i q, __m256i centre)
{
    const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(q, centre), _mm256_subs_epu8(centre, q));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(difference, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

struct tapInputs {
    __m256 weight, b, g, r;
};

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

MOXEL_AVX2 inline void addFused(sums8& s, const tapInputs& in)
{
    s.weight = _mm256_add_ps(s.weight, in.weight);
    s.b = _mm256_fmadd_ps(in.b, in.weight, s.b);
    s.g = _mm256_fmadd_ps(in.g, in.weight, s.g);
    s.r = _mm256_fmadd_ps(in.r, in.weight, s.r);
}

// Lanes whose sums absorb any subnormal weight unchanged: see addTapSkippingTiny.
MOXEL_AVX2 inline int absorbsTinyWeights(const sums8& s)
{
    const __m256 smallest = _mm256_min_ps(_mm256_min_ps(s.b, s.g), s.r);
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(s.weight, _mm256_set1_ps(0x1p-102f), _CMP_GE_OQ),
        _mm256_cmp_ps(smallest, _mm256_set1_ps(0x1p-94f), _CMP_GE_OQ)));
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

MOXEL_AVX2 inline __m256 sumOfFour(__m256 a0, __m256 a1, __m256 a2, __m256 a3)
{
    return _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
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
            __m256 b[4], g[4], r[4];
            for (int i = 0; i < 4; ++i) {
                in[i] = tap<scaled>(t, row, x, k + i, centre);
                b[i] = _mm256_mul_ps(in[i].b, in[i].weight);
                g[i] = _mm256_mul_ps(in[i].g, in[i].weight);
                r[i] = _mm256_mul_ps(in[i].r, in[i].weight);
            }
            s.weight = _mm256_add_ps(s.weight, sumOfFour(in[0].weight, in[1].weight, in[2].weight, in[3].weight));
            s.b = _mm256_add_ps(s.b, sumOfFour(b[0], b[1], b[2], b[3]));
            s.g = _mm256_add_ps(s.g, sumOfFour(g[0], g[1], g[2], g[3]));
            s.r = _mm256_add_ps(s.r, sumOfFour(r[0], r[1], r[2], r[3]));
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

MOXEL_AVX2 inline void storeBlock(const sums8& s, std::uint8_t* out, int count)
{
    const __m256 scale = _mm256_div_ps(_mm256_set1_ps(1.f), s.weight);
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(255);
    const __m256i b = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(scale, s.b)), zero), top);
    const __m256i g = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(scale, s.g)), zero), top);
    const __m256i r = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(scale, s.r)), zero), top);
    const __m256i pixels = _mm256_or_si256(b, _mm256_or_si256(_mm256_slli_epi32(g, 8), _mm256_slli_epi32(r, 16)));
    alignas(32) std::uint32_t words[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(words), pixels);
    for (int i = 0; i < count; ++i, out += 3) {
        out[0] = std::uint8_t(words[i]);
        out[1] = std::uint8_t(words[i] >> 8);
        out[2] = std::uint8_t(words[i] >> 16);
    }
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

constexpr bilateralKernel avx2Kernel { "avx2", widen, splitPlanes, smoothRow };

} // namespace

const bilateralKernel* avx2BilateralKernel()
{
    return cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3) ? &avx2Kernel : nullptr;
}

#else

const bilateralKernel* avx2BilateralKernel()
{
    return nullptr;
}

#endif
