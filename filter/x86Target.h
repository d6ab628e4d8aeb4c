// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Vector kernels for x86 are compiled for their instruction set one function
// at a time (GCC and Clang: target attributes; MSVC needs none) and chosen
// at run time, so the program still runs on a CPU without them. Elsewhere
// (ARM, other CPUs) they compile to nothing.
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || (defined(_M_IX86) && !defined(_M_ARM64EC))
#define MOXEL_X86 1
#include <immintrin.h>
#if defined(__GNUC__) || defined(__clang__)
#define MOXEL_TARGET(features) __attribute__((target(features)))
#else
#define MOXEL_TARGET(features)
#endif
#else
#define MOXEL_X86 0
#endif

// Plain loops worth compiling once per instruction set (AVX-512, AVX2, none),
// the copy chosen when the program starts (GCC on Linux; elsewhere the one
// portable copy). Only for integer work, where the copies agree exactly.
// Not under ThreadSanitizer: the clones' resolvers run while the program is
// loaded, before the sanitizer's runtime, and crash it before main.
#if MOXEL_X86 && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define MOXEL_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define MOXEL_VECTOR_CLONES
#endif
