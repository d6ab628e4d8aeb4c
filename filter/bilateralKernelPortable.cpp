// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The kernel for every CPU without a vector kernel of ours (ARM, x86
// without AVX2): the definition in bilateralKernels.h in plain C++, fast
// enough to use. Four pixels at a time with their sums in locals across all
// taps, and each fused multiply-add computed inline in double
// (fusedChannelMultiplyAdd): a call to libm's fmaf per channel and tap, and
// sums kept in memory, made the one-pixel scalar kernel ten times slower
// than cv::bilateralFilter.
#include "bilateralKernels.h"
#include "fusedMultiplyAdd.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdlib>

namespace {

constexpr int lanes = 4;

int blue(std::uint32_t pixel) { return int(pixel & 0xff); }
int green(std::uint32_t pixel) { return int(pixel >> 8 & 0xff); }
int red(std::uint32_t pixel) { return int(pixel >> 16 & 0xff); }

int colourIndex(std::uint32_t a, std::uint32_t b)
{
    return std::abs(blue(a) - blue(b)) + std::abs(green(a) - green(b)) + std::abs(red(a) - red(b));
}

// |i - 255| for i = 0..510.
constexpr std::array<std::uint16_t, 511> distances = [] {
    std::array<std::uint16_t, 511> d {};
    for (int i = 0; i < 511; ++i)
        d[size_t(i)] = std::uint16_t(i < 255 ? 255 - i : i - 255);
    return d;
}();

// 0..255 as doubles: a look-up costs less than a conversion.
constexpr std::array<double, 256> channelValues = [] {
    std::array<double, 256> v {};
    for (int i = 0; i < 256; ++i)
        v[size_t(i)] = i;
    return v;
}();

void writePixel(float weight, float b, float g, float r, std::uint8_t* out)
{
    const float scale = 1.f / weight;
    out[0] = cv::saturate_cast<std::uint8_t>(scale * b);
    out[1] = cv::saturate_cast<std::uint8_t>(scale * g);
    out[2] = cv::saturate_cast<std::uint8_t>(scale * r);
}

// Columns x .. x + 3 of the tap-by-tap part. Each pixel's sums stay in
// locals across all taps; the colour index comes from three look-ups of
// |channel - centre| (cheaper than three absolute values here), and the
// channels and weights go into the multiply-add already in double.
void fourTapByTap(const bilateralTables& t, const bilateralRow& row, int x)
{
    constexpr int sums = 3 * lanes; // blue, green, red of each lane
    const float* const space = t.space.data();
    const float* const colour = t.colour.data();
    const std::uint16_t* distanceTo[sums];
    float weight[lanes];
    float sum[sums];
    for (int j = 0; j < lanes; ++j) {
        const std::uint32_t centre = row.centre[x + j];
        distanceTo[j] = distances.data() + 255 - blue(centre);
        distanceTo[j + lanes] = distances.data() + 255 - green(centre);
        distanceTo[j + 2 * lanes] = distances.data() + 255 - red(centre);
        weight[j] = 0;
    }
    for (int i = 0; i < sums; ++i)
        sum[i] = 0;
    for (int k = 0; k < t.taps(); ++k) {
        const std::uint32_t* const q = row.neighbours[k] + x;
        double w[sums], channel[sums];
        for (int j = 0; j < lanes; ++j) {
            const int b = blue(q[j]), g = green(q[j]), r = red(q[j]);
            const float tapWeight
                = space[k] * colour[distanceTo[j][b] + distanceTo[j + lanes][g] + distanceTo[j + 2 * lanes][r]];
            weight[j] += tapWeight;
            w[j] = w[j + lanes] = w[j + 2 * lanes] = tapWeight;
            channel[j] = channelValues[size_t(b)];
            channel[j + lanes] = channelValues[size_t(g)];
            channel[j + 2 * lanes] = channelValues[size_t(r)];
        }
        for (int i = 0; i < sums; ++i)
            sum[i] = fusedChannelMultiplyAddQuick(channel[i], w[i], sum[i]);
    }
    for (int j = 0; j < lanes; ++j)
        writePixel(weight[j], sum[j], sum[j + lanes], sum[j + 2 * lanes], row.out + 3 * (x + j));
}

// One column of the last width % 32: taps in groups of four with products
// rounded on their own, the leftover taps fused.
void inGroupsOfFour(const bilateralTables& t, const bilateralRow& row, int x)
{
    const std::uint32_t centre = row.centre[x];
    float weight = 0, b = 0, g = 0, r = 0;
    int k = 0;
    for (; k + 4 <= t.taps(); k += 4) {
        float w[4], bw[4], gw[4], rw[4];
        for (int i = 0; i < 4; ++i) {
            const std::uint32_t q = row.neighbours[k + i][x];
            w[i] = t.space[size_t(k + i)] * t.colour[size_t(colourIndex(q, centre))];
            bw[i] = float(blue(q)) * w[i];
            gw[i] = float(green(q)) * w[i];
            rw[i] = float(red(q)) * w[i];
        }
        weight += (w[0] + w[2]) + (w[1] + w[3]);
        b += (bw[0] + bw[2]) + (bw[1] + bw[3]);
        g += (gw[0] + gw[2]) + (gw[1] + gw[3]);
        r += (rw[0] + rw[2]) + (rw[1] + rw[3]);
    }
    for (; k < t.taps(); ++k) {
        const std::uint32_t q = row.neighbours[k][x];
        const float w = t.space[size_t(k)] * t.colour[size_t(colourIndex(q, centre))];
        weight += w;
        b = fusedChannelMultiplyAdd(blue(q), w, b);
        g = fusedChannelMultiplyAdd(green(q), w, g);
        r = fusedChannelMultiplyAdd(red(q), w, r);
    }
    writePixel(weight, b, g, r, row.out + 3 * x);
}

void smoothRow(const bilateralTables& t, const bilateralRow& row)
{
    // The tap-by-tap part is a multiple of 32 columns, so of four.
    const int sequentialEnd = sequentialColumns(row.width);
    int x = 0;
    for (; x < sequentialEnd; x += lanes)
        fourTapByTap(t, row, x);
    for (; x < row.width; ++x)
        inGroupsOfFour(t, row, x);
}

void widen(const std::uint8_t* bgr, std::uint32_t* pixels, int count)
{
    for (int i = 0; i < count; ++i, bgr += 3)
        pixels[i] = std::uint32_t(bgr[0]) | std::uint32_t(bgr[1]) << 8 | std::uint32_t(bgr[2]) << 16;
}

constexpr bilateralKernel portableKernel { "portable", widen, nullptr, smoothRow };

} // namespace

const bilateralKernel* portableBilateralKernel()
{
    return &portableKernel;
}
