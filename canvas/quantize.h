#pragma once

#include <opencv2/core.hpp>

// Tone quantization: bands the brightness of `source` (8-bit BGR) into
// `levels` levels and writes the result into `destination` (same size and
// type, distinct from source). Every channel of a pixel is multiplied by one
// factor that depends only on the pixel's grey value Y (OpenCV's BGR2GRAY):
//   s = 255 div L, k = Y div s, f = float((k * 255.0) / (Y * L - 1)),
//   out = clamp(round_half_even(channel * double(f)), 0, 255); k = 0 is black.
// levels must lie in 1..255.
void quantize(const cv::Mat& source, int levels, cv::Mat& destination);

// The scale factor f for one grey value, 0 where the pixel turns black.
float quantizeFactor(int grey, int levels);
