// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// A photo-like picture made in code, the same for the same size and seed:
// smooth colour gradients, flat shapes with hard edges, and sensor-like noise.
cv::Mat syntheticPhotoBgr(cv::Size size, unsigned seed = 1);
QImage syntheticPhoto(int width, int height, unsigned seed = 1);

// A picture of random pixels in the given QImage format.
QImage randomImage(int width, int height, QImage::Format format, unsigned seed);
