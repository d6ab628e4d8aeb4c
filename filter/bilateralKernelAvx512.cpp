// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The AVX-512 kernels: sixteen pixels at a time, the four sums in registers
// across all taps. Same arithmetic as the scalar kernel (bilateralKernels.h).
//  - "avx512" (F, BW, VL): colour index by byte-pair multiply-adds;
//  - "avx512vnni" (+ VNNI, VBMI): colour index by one dot product (vpdpbusd)
//    of the byte-wise differences, and rows widened by one byte permute.
// Colour weights are looked up by permutes from registers (vpermt2ps, 32
// entries each); a gather runs only for the blocks that need an entry past
// the 128 held in registers. Small colour sigmas take each tap's weights
// ready-made by one permute.
#include "bilateralKernels.h"
#include "x86Target.h"

#include <opencv2/core.hpp>

#include <algorithm>

#if MOXEL_X86

// GCC 12 warns inside its own AVX-512 intrinsics, whose "undefined" vectors
// are uninitialised on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// How much of the colour table the registers hold, by the table's length.
enum class lookup {
    scaled32,  // ready-made weights times 2^64 (scaledWeights), 32 per tap
    first128,  // ... among the first 128
    gatherRest // entries past 128 by a gather
};

struct colourTable128 {
    __m512 part[8];
};

struct sums16 {
    __m512 weight, b, g, r;
};

struct tapInputs {
    __m512 weight, b, g, r;
};

// Lowest n bits set, n < 64.
inline std::uint64_t lowBits64(int n)
{
    return (std::uint64_t(1) << n) - 1;
}

// Byte k of pixel i (k < 3) comes from byte 3i + k of the B G R row.
constexpr std::uint8_t widenBytePermute[64] = {
    0, 1, 2, 0, 3, 4, 5, 0, 6, 7, 8, 0, 9, 10, 11, 0, 12, 13, 14, 0, 15, 16, 17, 0, 18, 19, 20, 0, 21, 22, 23, 0,
    24, 25, 26, 0, 27, 28, 29, 0, 30, 31, 32, 0, 33, 34, 35, 0, 36, 37, 38, 0, 39, 40, 41, 0, 42, 43, 44, 0, 45, 46, 47, 0
};

namespace plain {
#define MOXEL_KERNEL_TARGET MOXEL_TARGET("avx512f,avx512bw,avx512vl,fma")
#define MOXEL_KERNEL_VNNI 0
#include "bilateralKernelAvx512Body.inc"
#undef MOXEL_KERNEL_TARGET
#undef MOXEL_KERNEL_VNNI
} // namespace plain

namespace vnni {
#define MOXEL_KERNEL_TARGET MOXEL_TARGET("avx512f,avx512bw,avx512vl,avx512vnni,avx512vbmi,fma")
#define MOXEL_KERNEL_VNNI 1
#include "bilateralKernelAvx512Body.inc"
#undef MOXEL_KERNEL_TARGET
#undef MOXEL_KERNEL_VNNI
} // namespace vnni

constexpr bilateralKernel avx512Kernel { "avx512", plain::widen, plain::splitPlanes, plain::smoothRow, true };
constexpr bilateralKernel avx512VnniKernel { "avx512vnni", vnni::widen, vnni::splitPlanes, vnni::smoothRow, true };

bool hasAvx512()
{
    return cv::checkHardwareSupport(CV_CPU_AVX_512F) && cv::checkHardwareSupport(CV_CPU_AVX_512BW)
        && cv::checkHardwareSupport(CV_CPU_AVX_512VL) && cv::checkHardwareSupport(CV_CPU_FMA3)
        && cv::checkHardwareSupport(CV_CPU_AVX2);
}

} // namespace

const bilateralKernel* avx512BilateralKernel()
{
    return hasAvx512() ? &avx512Kernel : nullptr;
}

const bilateralKernel* avx512VnniBilateralKernel()
{
    return hasAvx512() && cv::checkHardwareSupport(CV_CPU_AVX_512VNNI) && cv::checkHardwareSupport(CV_CPU_AVX_512VBMI)
        ? &avx512VnniKernel
        : nullptr;
}

#else

const bilateralKernel* avx512BilateralKernel()
{
    return nullptr;
}

const bilateralKernel* avx512VnniBilateralKernel()
{
    return nullptr;
}

#endif
