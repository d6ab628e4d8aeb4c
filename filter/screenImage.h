// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"
#include "screenSampling.h"

#include <QImage>
#include <opencv2/core.hpp>

#include <vector>

// The result's pixels that a canvas shows depend only on the smoothed
// picture around them: each one's colour on its own smoothed pixel, its
// outline on the few smoothed pixels its edge strength reads. So the exact
// screen image can be made from a small part of the smoothed picture, and
// the full result follows later.

// The smoothed pixels the grid's result pixels read: for each row of a
// picture of `picture` size, its columns, ascending (most rows need none).
std::vector<std::vector<int>> smoothedPixelsNeeded(cv::Size picture, const screenGrid& grid);

// What smoothing the pixels smoothedPixelsNeeded() names costs, in pixels
// of a whole pass (bilateralSmoother::costOfApplyAt), counted from the grid
// alone without listing them: rows next to a shown row need the columns up
// to three from a shown column, the rows two and three away only those next
// to one.
double costOfSmoothingNeeded(cv::Size picture, const screenGrid& grid);

// The screen image (RGB888, the grid's size): the result for `p` at the
// grid's pixels, from a smoothed picture that holds at least the pixels
// smoothedPixelsNeeded() names. Equal to sampledImage() of the full result.
QImage screenResult(const cv::Mat& smoothed, const screenGrid& grid, const filterParameters& p);
