// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <opencv2/core.hpp>

// Paints the outline black over the colour layer (8-bit BGR) and writes the
// composite, in R, G, B order, into the same rows of `result` (CV_8UC3, for
// instance a header over an RGB888 QImage).
void recompose(const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows);
