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
