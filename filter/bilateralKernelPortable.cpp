// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The kernel for every CPU without a vector kernel of ours (ARM, x86
// without AVX2): the definition in bilateralKernels.h in plain C++ that the
// compiler vectorises, fast enough to use. Blocks of up to 512 pixels tap
// by tap, each tap a loop over the block's pixels with their sums in arrays,
// and each fused multiply-add computed in double without a branch
// (quickFusedChannelMultiplyAdd): a call to libm's fmaf per channel and tap
// made the one-pixel scalar kernel ten times slower than cv::bilateralFilter.
// The rare pixels whose double sums may have rounded twice are summed again
// exactly. Weights are looked up once per pair of pixels (weighRow, sumRow)
// when whole rows are smoothed.
#include "bilateralKernels.h"
#include "fusedMultiplyAdd.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace {

void writePixel(float weight, float b, float g, float r, std::uint8_t* out)
{
    const float scale = 1.f / weight;
    out[0] = cv::saturate_cast<std::uint8_t>(scale * b);
    out[1] = cv::saturate_cast<std::uint8_t>(scale * g);
    out[2] = cv::saturate_cast<std::uint8_t>(scale * r);
}

// Up to this many columns of the tap-by-tap part at a time (a whole tile of
// paired weights), each tap a loop over all of them: their sums stay in the
// first-level cache, and each tap reads its rows of weights and planes as
// one long run, which the CPU foresees (a few dozen columns at a time, the
// rows of weights of a wide window fell out of the cache between blocks;
// 512 columns took d25 a fifth less time than 256).
constexpr int blockWidth = 512;

struct blockSums {
    float weight[blockWidth] {}, blue[blockWidth] {}, green[blockWidth] {}, red[blockWidth] {};
    std::uint32_t doubtful[blockWidth] {};
};

// A tap's weights and neighbours' channels, for a block or a column.
struct tapInputs {
    const float* weights;
    const double* blue;
    std::ptrdiff_t planeStride;
    double green(int i) const { return blue[i + planeStride]; }
    double red(int i) const { return blue[i + 2 * planeStride]; }
};

// A pixel's sums are redone exactly only where a double sum lay halfway
// between two floats and may also have been inexact (doubleSumMayBeInexact).
void addTap(blockSums& s, const tapInputs& in, int count)
{
    const float* const w = in.weights;
    const double* const b = in.blue;
    const double* const g = b + in.planeStride;
    const double* const r = g + in.planeStride;
    for (int i = 0; i < count; ++i) {
        // All inputs read before any sum is written, so that each is read
        // and converted once.
        const float weight = w[i];
        const double blue = b[i], green = g[i], red = r[i];
        const bool inexact = doubleSumMayBeInexact(weight, s.weight[i], s.blue[i])
            | doubleSumMayBeInexact(weight, s.weight[i], s.green[i])
            | doubleSumMayBeInexact(weight, s.weight[i], s.red[i]);
        std::uint32_t halfway = 0;
        s.weight[i] += weight;
        s.blue[i] = quickFusedChannelMultiplyAdd(blue, weight, s.blue[i], halfway);
        s.green[i] = quickFusedChannelMultiplyAdd(green, weight, s.green[i], halfway);
        s.red[i] = quickFusedChannelMultiplyAdd(red, weight, s.red[i], halfway);
        s.doubtful[i] |= halfway & (inexact ? ~0u : 0u);
    }
}

// Column i of a block tap by tap, every multiply-add exact (the weight sum
// is the quick path's already).
template <typename Taps>
void sumExactly(const bilateralTables& t, Taps tap, int i, blockSums& s)
{
    float b = 0, g = 0, r = 0;
    for (int k = 0; k < t.taps(); ++k) {
        const tapInputs in = tap(k);
        const float w = in.weights[i];
        b = fusedChannelMultiplyAdd(int(in.blue[i]), w, b);
        g = fusedChannelMultiplyAdd(int(in.green(i)), w, g);
        r = fusedChannelMultiplyAdd(int(in.red(i)), w, r);
    }
    s.blue[i] = b;
    s.green[i] = g;
    s.red[i] = r;
}

// Columns x .. x + count - 1 of the tap-by-tap part; tap(k) gives tap k's
// inputs from column x on.
template <typename Taps>
void blockTapByTap(const bilateralTables& t, const bilateralRow& row, int x, int count, Taps tap)
{
    blockSums s;
    for (int k = 0; k < t.taps(); ++k)
        addTap(s, tap(k), count);
    for (int i = 0; i < count; ++i) {
        if (s.doubtful[i] != 0) [[unlikely]]
            sumExactly(t, tap, i, s);
        writePixel(s.weight[i], s.blue[i], s.green[i], s.red[i], row.out + 3 * (x + i));
    }
}

// One column of the last width % 32: taps in groups of four with products
// rounded on their own, the leftover taps fused; tap(k) as above, the
// column at index 0.
template <typename Taps>
void columnInGroupsOfFour(const bilateralTables& t, const bilateralRow& row, int x, Taps tap)
{
    float weight = 0, b = 0, g = 0, r = 0;
    int k = 0;
    for (; k + 4 <= t.taps(); k += 4) {
        float w[4], bw[4], gw[4], rw[4];
        for (int i = 0; i < 4; ++i) {
            const tapInputs in = tap(k + i);
            w[i] = in.weights[0];
            bw[i] = float(in.blue[0]) * w[i];
            gw[i] = float(in.green(0)) * w[i];
            rw[i] = float(in.red(0)) * w[i];
        }
        weight += (w[0] + w[2]) + (w[1] + w[3]);
        b += (bw[0] + bw[2]) + (bw[1] + bw[3]);
        g += (gw[0] + gw[2]) + (gw[1] + gw[3]);
        r += (rw[0] + rw[2]) + (rw[1] + rw[3]);
    }
    for (; k < t.taps(); ++k) {
        const tapInputs in = tap(k);
        const float w = in.weights[0];
        weight += w;
        b = fusedChannelMultiplyAdd(int(in.blue[0]), w, b);
        g = fusedChannelMultiplyAdd(int(in.green(0)), w, g);
        r = fusedChannelMultiplyAdd(int(in.red(0)), w, r);
    }
    writePixel(weight, b, g, r, row.out + 3 * x);
}

// Colour indices of up to indexChunk pixels with their neighbours, in two
// loops the compiler vectorises: the absolute difference of every byte,
// then the four of each word summed (the fourth is zero in both words, so
// the byte order does not matter).
constexpr int indexChunk = 256;

void colourIndices(const std::uint32_t* centre, const std::uint32_t* neighbours, std::int32_t* index, int count)
{
    std::uint32_t differences[indexChunk];
    const auto* a = reinterpret_cast<const unsigned char*>(centre);
    const auto* b = reinterpret_cast<const unsigned char*>(neighbours);
    auto* d = reinterpret_cast<unsigned char*>(differences);
    for (int i = 0; i < 4 * count; ++i)
        d[i] = static_cast<unsigned char>(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t pairs = (differences[i] & 0xff00ffu) + (differences[i] >> 8 & 0xff00ffu);
        index[i] = std::int32_t((pairs & 0xffffu) + (pairs >> 16));
    }
}

// The weights of pixels centre[0 .. count-1] with their neighbours.
void weigh(const bilateralTables& t, int k, const std::uint32_t* centre, const std::uint32_t* neighbours,
    float* weights, int count)
{
    const float* const scaled = t.scaledWeights.empty()
        ? nullptr
        : t.scaledWeights.data() + std::size_t(k) * bilateralTables::scaledEntries;
    const float space = t.space[std::size_t(k)];
    const float* const colour = t.colour.data();
    for (int x = 0; x < count; x += indexChunk) {
        const int n = std::min(indexChunk, count - x);
        std::int32_t index[indexChunk];
        colourIndices(centre + x, neighbours + x, index, n);
        float* const w = weights + x;
        if (scaled) {
            for (int i = 0; i < n; ++i)
                w[i] = index[i] < bilateralTables::scaledEntries ? scaled[index[i]] : 0.f;
        } else {
            // Looked up into the first-level cache, then written out once:
            // a wide window's rows of weights lie further out.
            float looked[indexChunk];
            for (int i = 0; i < n; ++i)
                looked[i] = colour[index[i]];
            for (int i = 0; i < n; ++i)
                w[i] = space * looked[i];
        }
    }
}

// Rows smoothed with weights looked up per pixel and tap (pixels smoothed
// apart from their rows come this way).
void smoothRow(const bilateralTables& t, const bilateralRow& row)
{
    const int sequentialEnd = sequentialColumns(row.width);
    int x = 0;
    for (int count; x < sequentialEnd; x += count) {
        count = std::min(blockWidth, sequentialEnd - x);
        float weights[blockWidth];
        int weighed = -1;
        blockTapByTap(t, row, x, count, [&](int k) {
            if (k != weighed) {
                weigh(t, k, row.centre + x, row.neighbours[k] + x, weights, count);
                weighed = k;
            }
            return tapInputs { weights, row.doublePlanes[k] + x, row.planeStride };
        });
    }
    for (; x < row.width; ++x) {
        float weight;
        columnInGroupsOfFour(t, row, x, [&](int k) {
            weigh(t, k, row.centre + x, row.neighbours[k] + x, &weight, 1);
            return tapInputs { &weight, row.doublePlanes[k] + x, row.planeStride };
        });
    }
}

// The forward half of a row's weights (see bilateralWeighing). The flags of
// tiny weights are left alone: this kernel's sums do not look at them.
void weighRow(const bilateralTables& t, const bilateralWeighing& in)
{
    const int forward = centreTap(t.taps());
    for (int j = 0; j < forward; ++j)
        weigh(t, forward + 1 + j, in.centre, in.neighbours[j], in.weights[j], in.count);
}

// A row smoothed from the weights weighRow looked up.
void sumRow(const bilateralTables& t, const bilateralRow& row)
{
    const int sequentialEnd = sequentialColumns(row.width);
    int x = 0;
    const auto tap = [&](int k) { return tapInputs { row.weights[k] + x, row.doublePlanes[k] + x, row.planeStride }; };
    for (int count; x < sequentialEnd; x += count) {
        count = std::min(blockWidth, sequentialEnd - x);
        blockTapByTap(t, row, x, count, tap);
    }
    for (; x < row.width; ++x)
        columnInGroupsOfFour(t, row, x, tap);
}

// The channels as doubles, which the multiply-adds take: a load costs less
// than a conversion per tap.
void splitPlanesInDouble(const std::uint32_t* pixels, double* blue, double* green, double* red, int count)
{
    for (int i = 0; i < count; ++i) {
        blue[i] = double(pixels[i] & 0xff);
        green[i] = double(pixels[i] >> 8 & 0xff);
        red[i] = double(pixels[i] >> 16 & 0xff);
    }
}

constexpr bilateralKernel portableKernel { "portable", widenPixelByPixel, nullptr, smoothRow, false, weighRow, sumRow,
    splitPlanesInDouble };

} // namespace

const bilateralKernel* portableBilateralKernel()
{
    return &portableKernel;
}
