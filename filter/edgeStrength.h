// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <opencv2/core.hpp>

// Edge strengths are kept as whole numbers scaled by 16. The colour planes
// hold whole numbers, the 5-tap Gaussian (sigma 0) is [1 4 6 4 1] / 16 and the
// aperture-3 Sobel kernels are integer, so every strength is an exact
// multiple of 1/16 and at most 2040: scaled by 16 it fits 16 bits and the
// integer result equals the floating-point one bit for bit.
constexpr int edgeScale = 16;

// For each pixel of an 8-bit BGR picture, the largest over its three planes
// of |Gx| + |Gy|, times edgeScale, into `edgeMax` (CV_16UC1). Gx is the Sobel
// x derivative (aperture 3) of the plane smoothed by a 5 x 1 Gaussian, Gy the
// y derivative of the plane smoothed by a 1 x 5 Gaussian; both stages treat
// the border as OpenCV does by default (reflect 101), so the values match
// those OpenCV's own float filters give, border included.
// Writes the given rows of `edgeMax` (CV_16UC1, the picture's size); reads
// up to three rows beyond them.
void edgeStrength(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows);

// Outline mask: 255 where the strength is strictly above `threshold`
// (in the user's units), 0 elsewhere; the given rows of `edgeMask` (CV_8UC1).
void outlineMask(const cv::Mat& edgeMax, int threshold, cv::Mat& edgeMask, const cv::Range& rows);
