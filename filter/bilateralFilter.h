// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

struct bilateralTables;
struct bilateralKernel;

// The smoothing stage's edge-preserving bilateral filter for 8-bit BGR
// pictures. Its pixels equal those of cv::bilateralFilter (OpenCV 4.6, on a
// CPU with AVX2 and FMA) bit for bit, and they are the same on every CPU:
// the arithmetic is defined once (bilateralKernels.h) and each CPU-specific
// kernel follows it exactly.
class bilateralSmoother {
public:
    // Builds the weight tables once. Parameters as cv::bilateralFilter's:
    // window diameter (non-positive: derived from sigmaSpace), colour and
    // space sigmas (non-positive: 1). The kernel is the fastest this CPU runs,
    // unless a test has chosen another (bilateralKernels.h).
    bilateralSmoother(int diameter, double sigmaColor, double sigmaSpace);
    // The same with the given kernel, whatever this CPU runs fastest: the
    // tests' reference smooths with the scalar kernel, so that it does not
    // depend on the CPU nor on which paths an OpenCV build has.
    bilateralSmoother(int diameter, double sigmaColor, double sigmaSpace, const bilateralKernel& kernel);
    ~bilateralSmoother();
    bilateralSmoother(const bilateralSmoother&);
    bilateralSmoother& operator=(const bilateralSmoother&);

    // Smooths rows [rows.start, rows.end) of `source` (CV_8UC3) into the same
    // rows of `destination` (CV_8UC3, same size, other pixels). Neighbours come
    // from the real rows and columns around them, including, for a ROI, the
    // pixels of the larger picture outside it; beyond that picture's edges
    // they are reflected (BORDER_REFLECT_101), as cv::bilateralFilter does.
    // So any split into row bands gives the pixels of one whole call.
    // Thread-safe; runs on the calling thread with buffers of its own that it
    // keeps for the next call (a few rows, never a copy of the picture).
    void apply(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows) const;
    // The same for only some pixels of those rows: `columnsOf(y)` lists the
    // columns of row y to smooth, ascending and distinct (or none); each
    // gets the pixel apply() gives it. Where most of a row is wanted, the
    // whole row may be smoothed. `source` must be a whole picture (no
    // ROI); the rows kept widened take 16 bytes a column each, so the caller
    // bounds the width.
    void applyAt(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows,
        const std::function<const std::vector<int>&(int)>& columnsOf) const;
    // What applyAt() costs for `wanted` columns of one row `width` wide, in
    // pixels smoothed by apply() (a whole row costs its width).
    static double costOfApplyAt(size_t wanted, int width);

    int radius() const;
    const char* kernelName() const;

private:
    std::shared_ptr<const bilateralTables> tables_;
    const bilateralKernel* kernel_;
};

// The whole picture, in row bands over OpenCV's thread pool. `destination`
// is (re)allocated to the source's size and type; it must not share pixels
// with `source`.
void bilateralSmooth(const cv::Mat& source, cv::Mat& destination, int diameter, double sigmaColor, double sigmaSpace);
