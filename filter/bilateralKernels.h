// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The bilateral filter's arithmetic, and the kernels that carry it out.
//
// One definition, which is the order in which OpenCV 4.6's AVX2 + FMA path
// sums (so that our pixels equal cv::bilateralFilter's on such a CPU). All
// arithmetic in float, no operation fused unless written as fma: the kernel
// files are compiled with floating-point contraction off.
//
// Tables (double arithmetic, rounded once to float):
//   colour[i] = exp(i * i * (-0.5 / (sigmaColor * sigmaColor))), i = 0..767
//   space     = exp(r * r * (-0.5 / (sigmaSpace * sigmaSpace))), r = sqrt(dy*dy + dx*dx),
//               for every tap of the circular window r <= radius, rows top to
//               bottom, columns left to right (5, 49 and 441 taps for d 3, 9, 25).
// Per output pixel p and tap k with neighbour q, index = |dB| + |dG| + |dR| and
//   w_k = space[k] * colour[index]
// The columns of a row fall in two groups, as OpenCV's vector loop (32
// pixels at a time) and its scalar remainder split them:
//  - x < width - width % 32, taps one at a time in window order:
//        wsum += w;  sumB = fma(B_q, w, sumB);  likewise G and R
//  - the last width % 32 columns, taps in groups of four (k .. k+3), each
//    product B_q * w rounded on its own:
//        wsum += (w0 + w2) + (w1 + w3);  sumB += (B0*w0 + B2*w2) + (B1*w1 + B3*w3)
//    and then each tap left over (window sizes are 1 mod 4) alone, fused:
//        wsum += w;  sumB = fma(B_q, w, sumB)
// Result per channel: round-half-to-even of (1.f / wsum) * sum, saturated to 0..255.
// A kernel may leave out a subnormal weight (below 2^-126; small sigmas give
// them often, and CPUs compute with them very slowly) only where the sums
// provably absorb it unchanged.
// A kernel may also take the weights w_k ready-made from `scaledWeights`
// (small colour sigmas), where each is stored times 2^64, and run every sum
// with these: the pixels are the same. Only the product space[k] * colour[i]
// rounds differently below 2^-126, and the table holds it rounded as above;
// every later product B_q * w and every sum that falls below 2^-126 is a
// multiple of 2^-149, hence exact at either scale, and the rest round to 24
// bits alike. At the end (1.f / wsum) carries 2^-64 exactly (wsum >= 1: the
// centre's weight is 1), so (1.f / wsum) * sum is the same number.
// All scaled values are normal floats, so nothing runs slowly.
//
// Neighbours beyond the picture come from BORDER_REFLECT_101.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct bilateralTables {
    int radius = 1;
    std::vector<float> space;          // per tap, window order
    std::vector<int> tapRow, tapColumn; // per tap: dy, dx in -radius..radius
    std::vector<float> colour;         // colourEntries values, index |dB| + |dG| + |dR|
    int colourUsed = 0;                 // entries from here on are 0 (small sigmas)
    // Per tap, the colour indices from which space[k] * colour[index] is
    // subnormal (normalBelow) and 0 (zeroFrom); colourEntries when never.
    std::vector<int> normalBelow, zeroFrom;
    bool subnormalWeights = false;      // some tap has an index giving a subnormal or a subnormal colour entry
    // When colourUsed <= scaledEntries: per tap k, scaledEntries weights
    // space[k] * colour[i] times 2^64 (see above); otherwise empty.
    std::vector<float> scaledWeights;

    static constexpr int scaledEntries = 32;

    static constexpr int colourEntries = 3 * 256;
    int taps() const { return int(space.size()); }
};

// Columns before this one take the tap-by-tap order; the rest the groups of four.
constexpr int sequentialColumns(int width)
{
    return width - width % 32;
}

// One output row's inputs. Pixels are 32-bit words B | G << 8 | R << 16.
struct bilateralRow {
    const std::uint32_t* centre;            // centre[x] is the pixel at column x
    const std::uint32_t* const* neighbours; // neighbours[k][x]: tap k's neighbour of column x
    // For kernels with splitPlanes: the same neighbours as floats, blue at
    // planes[k][x], green at planes[k][x + planeStride], red at planes[k][x + 2 * planeStride].
    const float* const* planes;
    std::ptrdiff_t planeStride;
    std::uint8_t* out;                      // 3 * width bytes, B G R
    int width;
    // Every neighbours[k], planes[k] and centre stay readable (zeros) for 64
    // pixels past the last column, so kernels may read whole vectors there.

    // Null, or (kernels with gathersLanes only) pixels smoothed apart from
    // their rows: output x is the pixel at column lanes[x], its neighbour for
    // tap k at neighbours[k][lanes[x]], its centre at centre[lanes[x]];
    // `planes` is unused. Readable for whole vectors past `width`.
    const std::int32_t* lanes = nullptr;

    // Null, or (for sumRow) tap k's weight for column x at weights[k][x],
    // and tiny[k] set where that row of weights may hold a subnormal one.
    const float* const* weights = nullptr;
    const std::uint8_t* tiny = nullptr;

    // For kernels with splitPlanesInDouble: the neighbours' channels as
    // doubles, laid out as `planes` (which is then unused).
    const double* const* doublePlanes = nullptr;
};
constexpr int bilateralRowPadding = 64;

// Weights looked up once per pair of pixels. The weight of pixel p's tap
// (dy, dx) is the same float as that of pixel p + (dy, dx)'s tap (-dy, -dx):
// the same space weight (same distance) times the same colour weight (same
// pair of pixels). In window order tap k's mirror is tap taps - 1 - k, so
// only the taps after the centre (the forward half) are looked up, row by
// row, and a pixel's taps before the centre read the rows of the rows above
// it. The centre's weight is its space weight (colour[0] = 1).
// weighRow's inputs: for forward tap j (tap centreTap + 1 + j) and x in
// 0..count-1, weights[j][x] = the weight of the pixel at centre[x] with its
// neighbour neighbours[j][x]; tiny[j] is set when one of them is subnormal
// (tables with subnormalWeights only, and kernels whose sumRow reads
// row.tiny; else left alone). All inputs readable for whole vectors past
// `count`, every weights[j] writable for them.
struct bilateralWeighing {
    const std::uint32_t* centre;
    const std::uint32_t* const* neighbours;
    float* const* weights;
    std::uint8_t* tiny;
    int count;
};

constexpr int centreTap(int taps)
{
    return taps / 2;
}

struct bilateralKernel {
    const char* name;
    // bgr: 3 * count bytes; pixels: count words.
    void (*widen)(const std::uint8_t* bgr, std::uint32_t* pixels, int count);
    // Null, or: the channels of `count` pixels as floats into three planes
    // (count a multiple of 16), for kernels that would rather load than convert.
    void (*splitPlanes)(const std::uint32_t* pixels, float* blue, float* green, float* red, int count);
    void (*smoothRow)(const bilateralTables& tables, const bilateralRow& row);
    // Whether smoothRow takes rows with lanes (gathering each lane's neighbours).
    bool gathersLanes = false;
    // Null, or the weights looked up once per pair (see bilateralWeighing):
    // weighRow fills the forward half of a row's weights, sumRow smooths a
    // row (without lanes) from row.weights, exactly as smoothRow does.
    void (*weighRow)(const bilateralTables& tables, const bilateralWeighing& weighing) = nullptr;
    void (*sumRow)(const bilateralTables& tables, const bilateralRow& row) = nullptr;
    // Null, or as splitPlanes but into doubles (row.doublePlanes), for a
    // kernel that sums in double and would rather load than convert.
    void (*splitPlanesInDouble)(const std::uint32_t* pixels, double* blue, double* green, double* red, int count)
        = nullptr;
};

// The centre tap's weight as the kernels use it (scaled with scaledWeights).
inline float centreWeight(const bilateralTables& tables)
{
    const int centre = centreTap(tables.taps());
    return tables.scaledWeights.empty()
        ? tables.space[std::size_t(centre)]
        : tables.scaledWeights[std::size_t(centre) * bilateralTables::scaledEntries];
}

// Each returns null when this build or this CPU cannot run it.
// The scalar kernel: the definition one pixel at a time, the reference the
// others are tested against. The portable kernel: the same pixels in plain
// C++ at a usable speed, for CPUs that run none of the vector kernels.
const bilateralKernel* scalarBilateralKernel();
const bilateralKernel* portableBilateralKernel();
const bilateralKernel* avx2BilateralKernel();
// The AVX2 kernel with one way of looking weights up each, whatever
// avx2BilateralKernel() chose by timing both when the program started
// ("avx2-gather": vgatherdps, "avx2-loads": eight scalar loads); both give
// the same pixels. Null without AVX2.
const bilateralKernel* avx2GatherBilateralKernel();
const bilateralKernel* avx2LoadsBilateralKernel();
const bilateralKernel* avx512BilateralKernel();
const bilateralKernel* avx512VnniBilateralKernel();

// BGR pixels widened one at a time (blue in the low byte): the widen of the
// kernels that have no vector one.
void widenPixelByPixel(const std::uint8_t* bgr, std::uint32_t* pixels, int count);

// The kernels this CPU runs, fastest last (scalar first, then portable).
std::vector<const bilateralKernel*> bilateralKernelsOnThisCpu();

// For tests and benchmarks only: smoothers built from now on use the named
// kernel (empty name: back to the fastest). False, and nothing changed, when
// this CPU cannot run it.
bool useBilateralKernel(const std::string& name);
