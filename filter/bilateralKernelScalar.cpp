// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The scalar kernel: the definition in bilateralKernels.h written out one
// pixel at a time, as plainly as it reads. It runs on every CPU and is what
// the other kernels are tested against; it is too slow to be chosen (a call
// of libm's fmaf per channel and tap), so CPUs without our vector kernels
// run the portable kernel (bilateralKernelPortable.cpp) instead.
#include "bilateralKernels.h"
#include "fusedMultiplyAdd.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdlib>

namespace {

struct channelSums {
    float weight = 0, b = 0, g = 0, r = 0;
};

float blue(std::uint32_t pixel) { return float(pixel & 0xff); }
float green(std::uint32_t pixel) { return float(pixel >> 8 & 0xff); }
float red(std::uint32_t pixel) { return float(pixel >> 16 & 0xff); }

int colourIndex(std::uint32_t a, std::uint32_t b)
{
    return std::abs(int(a & 0xff) - int(b & 0xff)) + std::abs(int(a >> 8 & 0xff) - int(b >> 8 & 0xff))
        + std::abs(int(a >> 16 & 0xff) - int(b >> 16 & 0xff));
}

// One tap added as the vector paths add it: the weight summed, each channel
// fused into its sum.
void addTap(const bilateralTables& t, const bilateralRow& row, int x, std::uint32_t centre, int k, channelSums& s)
{
    const std::uint32_t q = row.neighbours[k][x];
    const float w = t.space[size_t(k)] * t.colour[size_t(colourIndex(q, centre))];
    s.weight += w;
    s.b = fusedMultiplyAdd(blue(q), w, s.b);
    s.g = fusedMultiplyAdd(green(q), w, s.g);
    s.r = fusedMultiplyAdd(red(q), w, s.r);
}

channelSums tapByTap(const bilateralTables& t, const bilateralRow& row, int x)
{
    const std::uint32_t centre = row.centre[x];
    channelSums s;
    for (int k = 0; k < t.taps(); ++k)
        addTap(t, row, x, centre, k, s);
    return s;
}

channelSums inGroupsOfFour(const bilateralTables& t, const bilateralRow& row, int x)
{
    const std::uint32_t centre = row.centre[x];
    channelSums s;
    int k = 0;
    for (; k + 4 <= t.taps(); k += 4) {
        float w[4], b[4], g[4], r[4];
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t q = row.neighbours[k + i][x];
            w[i] = t.space[size_t(k + i)] * t.colour[size_t(colourIndex(q, centre))];
            b[i] = blue(q) * w[i];
            g[i] = green(q) * w[i];
            r[i] = red(q) * w[i];
        }
        s.weight += (w[0] + w[2]) + (w[1] + w[3]);
        s.b += (b[0] + b[2]) + (b[1] + b[3]);
        s.g += (g[0] + g[2]) + (g[1] + g[3]);
        s.r += (r[0] + r[2]) + (r[1] + r[3]);
    }
    for (; k < t.taps(); ++k)
        addTap(t, row, x, centre, k, s);
    return s;
}

void smoothRow(const bilateralTables& t, const bilateralRow& row)
{
    const int sequentialEnd = sequentialColumns(row.width);
    for (int x = 0; x < row.width; ++x) {
        const channelSums s = x < sequentialEnd ? tapByTap(t, row, x) : inGroupsOfFour(t, row, x);
        const float scale = 1.f / s.weight;
        std::uint8_t* out = row.out + 3 * x;
        out[0] = cv::saturate_cast<std::uint8_t>(scale * s.b);
        out[1] = cv::saturate_cast<std::uint8_t>(scale * s.g);
        out[2] = cv::saturate_cast<std::uint8_t>(scale * s.r);
    }
}

constexpr bilateralKernel scalarKernel { "scalar", widenPixelByPixel, nullptr, smoothRow };

} // namespace

void widenPixelByPixel(const std::uint8_t* bgr, std::uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i, bgr += 3)
        pixels[i] = std::uint32_t(bgr[0]) | std::uint32_t(bgr[1]) << 8 | std::uint32_t(bgr[2]) << 16;
}

const bilateralKernel* scalarBilateralKernel()
{
    return &scalarKernel;
}
