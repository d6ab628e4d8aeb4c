// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <opencv2/core.hpp>

#include <array>

// Tone quantization: bands the brightness of an 8-bit BGR picture into L
// levels. Every channel of a pixel is multiplied by one factor that depends
// only on the pixel's grey value Y (OpenCV's BGR2GRAY):
//   s = 255 div L, k = Y div s, f = float((k * 255.0) / (Y * L - 1)),
//   out = clamp(round_half_even(channel * double(f)), 0, 255); k = 0 is black.

// The scale factor f for one grey value, 0 where the pixel turns black.
float quantizeFactor(int grey, int levels);

// The quantization for one level count, worked out once for every grey value
// and channel value (so a pass costs a table look-up per channel).
class toneQuantizer {
public:
    // levels must lie in 1..255.
    explicit toneQuantizer(int levels);

    // Quantizes the given rows of `source` (CV_8UC3) into the same rows of
    // `destination` (CV_8UC3, same size, distinct from source).
    void apply(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows) const;
    // Quantizes the given rows of `source` and writes them as recompose()
    // does (R, G, B order, black where `outline` is set) into `result`: the
    // composite without a colour layer in between, for a pass that has no
    // memory to keep one in.
    void applyComposed(const cv::Mat& source, const cv::Mat& outline, cv::Mat& result, const cv::Range& rows) const;

private:
    std::array<std::array<uchar, 256>, 256> table_;  // [grey][channel value]
};

// Quantizes the whole of `source` into `destination` (created if needed).
void quantize(const cv::Mat& source, int levels, cv::Mat& destination);
