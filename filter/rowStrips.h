#pragma once

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>

// Runs `body` over bands of rows on OpenCV's thread pool. Bands are a few
// dozen rows tall so that each one's working rows stay in cache.
template <typename Body>
void forEachRowStrip(int rows, Body&& body)
{
    constexpr int rowsPerStrip = 32;
    const int strips = std::max(1, (rows + rowsPerStrip - 1) / rowsPerStrip);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) { body(range); }, strips);
}
