#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// Paints the outline black over the colour layer (8-bit BGR) and writes the
// composite into `result`, an RGB888 image of the same size, in one sweep.
// `result` must not share its pixels with another QImage.
void composeResult(const cv::Mat& colorImage, const cv::Mat& edgeMask, QImage& result);
