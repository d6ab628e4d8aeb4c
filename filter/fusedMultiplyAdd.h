// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// a * b + c rounded once, as an FMA instruction computes it: what the scalar
// bilateral kernel needs to give the vector kernels' pixels. MinGW-w64's
// fmaf rounds twice (through double), which changes a sum now and then, so
// that platform gets a correctly rounded one of ours.
#if defined(__MINGW32__)
float fusedMultiplyAdd(float a, float b, float c); // fusedMultiplyAdd_mingw.cpp
#else
#include <cmath>
inline float fusedMultiplyAdd(float a, float b, float c)
{
    return std::fma(a, b, c);
}
#endif

#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>

// channel * weight + sum rounded once to float, as an FMA instruction
// rounds it, for the bilateral sums' operands only: channel a whole number
// 0..255, weight and sum floats >= 0. Inline and without libm, for kernels
// that run where the compiler has no FMA instruction to use. In two steps,
// because the first alone is nearly always right and costs little:
//
// 1. The product of an 8-bit whole number and a 24-bit float has at most 32
//    bits, exact in double; the double sum of it and `sum` is exact unless
//    the two lie 22 or more binary orders apart. Rounding that double to
//    float gives the true sum's float except when the double lies exactly
//    halfway between two floats: if a halfway point lay strictly between
//    the true sum and its double, that point, itself a double, would be the
//    nearer double. Such doubles come mostly from true halfway sums (ties,
//    which both round to even), and now and then from true sums beside a
//    halfway point (a product exactly halfway plus a sum of tiny weights'
//    terms, say), which the float rounding would get wrong (double rounding).
// 2. For those, fusedChannelMultiplyAdd: Fast2Sum (the larger term first,
//    both >= 0) gives the double sum's error exactly; when it is not zero,
//    the double is replaced by the odd one of the two doubles around the
//    true sum ("rounding to odd"). That double is neither a float nor a
//    halfway point, lies on the true sum's side of each, and a double has
//    more than two bits beyond a float's, so its rounding to float is the
//    true sum's (Boldo and Melquiond, "Emulation of FMA and correctly rounded
//    sums: proved algorithms using rounding to odd", IEEE Transactions on
//    Computers 57, 2008).
// Float subnormals are normal doubles, and a sum below 2^-126 is an exact
// double (its terms are multiples of 2^-149), so both steps hold for them.
// The compiler must not reorder any of this: the callers' files are compiled
// with floating-point contraction off, and never with fast-math.
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
    "the exact multiply-add needs IEEE floats and doubles");
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "the exact multiply-add needs double arithmetic rounded to double (x87 arithmetic keeps more bits)"
#endif

// At or above 2^-126 (floats normal, halfway points of 25 bits): the 29 low
// bits of the double's fraction are 1 followed by zeros. Below, the answer
// does not matter: such sums are exact doubles.
inline bool halfwayBetweenFloats(double value)
{
    return (std::uint32_t(std::bit_cast<std::uint64_t>(value)) & 0x1fffffffu) == 0x10000000u;
}

inline float fusedChannelMultiplyAdd(int channel, float weight, float sum)
{
    const double product = double(channel) * double(weight);
    const double addend = sum;
    const double larger = product > addend ? product : addend;
    const double smaller = product > addend ? addend : product;
    const double rounded = larger + smaller;
    const double error = smaller - (rounded - larger);
    // The double below the true sum (one step down when the sum was rounded
    // up), made odd when the true sum is not a double.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(rounded);
    bits -= std::uint64_t(error < 0);
    bits |= std::uint64_t(error != 0);
    return float(std::bit_cast<double>(bits));
}

// Step 1 alone, without a branch, so that a loop of these vectorises: the
// double sum rounded to float, and `halfway` made non-zero where the double
// lay halfway between two floats, the only place where that float may not
// be the true sum's. Halfway doubles alone are common (true ties: exact
// sums of exactly 25 bits, such as 3 * weight + 0, about one multiply-add
// in a hundred on photos), and they are harmless unless the double sum was
// inexact too, which the caller rules out where it can before redoing the
// sum with fusedChannelMultiplyAdd.
inline float quickFusedChannelMultiplyAdd(double channel, float weight, float sum, std::uint32_t& halfway)
{
    const double next = channel * double(weight) + double(sum);
    halfway |= halfwayBetweenFloats(next) ? ~0u : 0u;
    return float(next);
}

// Whether the double sum of a multiply-add above may have been inexact, for
// the sums of the bilateral filter: `sum` is a sum of the earlier weights
// times channel values 0..255, `weightsBefore` the sum of those weights.
// Inexact double sums need terms far apart. For the sum of p = channel *
// weight and s = sum, both >= 0, in [2^e, 2^(e+1)), a bit of the true sum
// lies below the double's last place 2^(e-52); the larger term (at least
// 2^(e-1)) ends within 32 bits of its top, above that place, so the smaller
// term has that bit, and spanning at most 32 bits it is below 2^(e-21): not
// zero and under 2^-21 times the double sum. A tiny product (channel >= 1)
// then means a weight below 2^-12 times weightsBefore (s is at most 255
// times that, to within rounding); a tiny sum, 0 < s < 2^-12 weight. Terms
// are multiples of 2^-149, so an inexact sum is above 2^-96, and both
// bounds are then normal floats, computed exactly. A sum of zero is kept
// out by testing the float just below it instead (below zero the bits give
// a NaN, which compares false).
inline bool doubleSumMayBeInexact(float weight, float weightsBefore, float sum)
{
    const float belowSum = std::bit_cast<float>(std::bit_cast<std::uint32_t>(sum) - 1);
    return (weight < weightsBefore * 0x1p-12f) | (belowSum < weight * 0x1p-12f);
}
