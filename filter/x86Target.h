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

// GCC for Windows cannot clone (no ifunc in Windows programs): there the
// same copies are made by hand. The loop goes into a MOXEL_CLONE_BODY
// function, each copy calls it under its own target, and moxelPickClone
// chooses a copy once, as the clones' resolver does on Linux.
#if MOXEL_X86 && defined(_WIN32) && defined(__GNUC__) && !defined(__clang__)
#define MOXEL_HAND_CLONES 1
#define MOXEL_CLONE_BODY __attribute__((always_inline)) inline
#define MOXEL_CLONE_AVX512 MOXEL_TARGET("avx512f,avx512bw,avx512vl,avx512dq,avx512cd")
#define MOXEL_CLONE_AVX2 MOXEL_TARGET("avx2")
template <typename Function>
Function* moxelPickClone(Function* avx512, Function* avx2, Function* plain)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")
        && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512cd"))
        return avx512;
    return __builtin_cpu_supports("avx2") ? avx2 : plain;
}
#else
#define MOXEL_HAND_CLONES 0
#define MOXEL_CLONE_BODY inline
#endif
