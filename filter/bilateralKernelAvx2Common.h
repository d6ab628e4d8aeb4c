// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Pieces shared by the AVX2 + FMA kernel's files: eight pixels at a time,
// the four sums in registers. Arithmetic as bilateralKernels.h defines it.
#include "bilateralKernels.h"
#include "x86Target.h"

#if MOXEL_X86

#include <cstdint>

#define MOXEL_AVX2 MOXEL_TARGET("avx2,fma")

namespace avx2 {

struct sums8 {
    __m256 weight, b, g, r;
};

struct tapInputs {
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

MOXEL_AVX2 inline __m256i colourIndex(__m256i q, __m256i centre)
{
    const __m256i difference = _mm256_or_si256(_mm256_subs_epu8(q, centre), _mm256_subs_epu8(centre, q));
    return _mm256_madd_epi16(_mm256_maddubs_epi16(difference, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
}

MOXEL_AVX2 inline __m256i loadPixels(const std::uint32_t* pixels)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
}

MOXEL_AVX2 inline void addFused(sums8& s, const tapInputs& in)
{
    s.weight = _mm256_add_ps(s.weight, in.weight);
    s.b = _mm256_fmadd_ps(in.b, in.weight, s.b);
    s.g = _mm256_fmadd_ps(in.g, in.weight, s.g);
    s.r = _mm256_fmadd_ps(in.r, in.weight, s.r);
}

// Lanes whose sums absorb any subnormal weight unchanged: wsum + w == wsum
// once wsum >= 2^-102, and fma(C, w, sum) == sum for C <= 255 once sum >= 2^-94.
MOXEL_AVX2 inline int absorbsTinyWeights(const sums8& s)
{
    const __m256 smallest = _mm256_min_ps(_mm256_min_ps(s.b, s.g), s.r);
    return _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(s.weight, _mm256_set1_ps(0x1p-102f), _CMP_GE_OQ),
        _mm256_cmp_ps(smallest, _mm256_set1_ps(0x1p-94f), _CMP_GE_OQ)));
}

MOXEL_AVX2 inline __m256 sumOfFour(__m256 a0, __m256 a1, __m256 a2, __m256 a3)
{
    return _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a1, a3));
}

// Taps k .. k+3 in a group of four (the last width % 32 columns): each
// product rounded on its own, the four summed in pairs.
MOXEL_AVX2 inline void addFour(sums8& s, const tapInputs* in)
{
    __m256 b[4], g[4], r[4];
    for (int i = 0; i < 4; ++i) {
        b[i] = _mm256_mul_ps(in[i].b, in[i].weight);
        g[i] = _mm256_mul_ps(in[i].g, in[i].weight);
        r[i] = _mm256_mul_ps(in[i].r, in[i].weight);
    }
    s.weight = _mm256_add_ps(s.weight, sumOfFour(in[0].weight, in[1].weight, in[2].weight, in[3].weight));
    s.b = _mm256_add_ps(s.b, sumOfFour(b[0], b[1], b[2], b[3]));
    s.g = _mm256_add_ps(s.g, sumOfFour(g[0], g[1], g[2], g[3]));
    s.r = _mm256_add_ps(s.r, sumOfFour(r[0], r[1], r[2], r[3]));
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

// The weights looked up once per pair (bilateralKernelAvx2Pairs.cpp).
void weighRowGathering(const bilateralTables& tables, const bilateralWeighing& weighing);
void weighRowLoading(const bilateralTables& tables, const bilateralWeighing& weighing);
void sumRow(const bilateralTables& tables, const bilateralRow& row);
// Whichever of the two ways weighs a small block faster here, timed once.
using weighRowFunction = void (*)(const bilateralTables&, const bilateralWeighing&);
weighRowFunction fasterWeighRow();

} // namespace avx2

#endif
