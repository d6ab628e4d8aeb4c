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
