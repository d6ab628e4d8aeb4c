// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"

#include <QImage>
#include <opencv2/core.hpp>

// The filter written the plain way, one OpenCV call per step on floating-point
// working images (the smoothing by our scalar bilateral kernel), with a
// per-pixel quantization: the yardstick for the fast passes. Slow and
// memory-hungry on purpose; tests only.
struct referenceResult {
    cv::Mat edgeMax;     // CV_32FC1, strongest plane's |Gx| + |Gy|
    cv::Mat edgeMask;    // CV_8UC1, 0 or 1
    cv::Mat colorImage;  // CV_8UC3
    QImage workingResult;  // RGB888 at the working size
    QImage resultImage;    // its picture's columns: what is shown and saved
};

referenceResult referenceFilter(const QImage& picture, const filterParameters& parameters);

// The colour of one pixel after tone quantization, straight from the formula.
cv::Vec3b referenceQuantizePixel(cv::Vec3b bgr, int grey, int levels);
