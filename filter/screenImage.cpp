// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "screenImage.h"

#include "bilateralFilter.h"
#include "edgeStrengthAt.h"
#include "quantize.h"
#include "recompose.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <new>

// Works out the pixels a canvas shows from only those smoothed pixels they depend on.
// smoothedPixelsNeeded() lists them by running edgeStrengthAt() with a reader that records
// coordinates instead of fetching pixels, and costOfSmoothingNeeded() prices them without building
// that list. Once they are smoothed, screenResult() runs the remaining stages on a compact picture
// with one pixel per distinct grid row and column, then spreads it over the canvas.
std::vector<std::vector<int>> smoothedPixelsNeeded(cv::Size picture, const screenGrid& grid)
{
    const distinctIndices rows = distinct(grid.rows), columns = distinct(grid.columns);
    // One bit per pixel while the reads are recorded.
    const size_t words = (size_t(picture.width) + 63) / 64;
    // Each row starts on a fresh word: a width of 100 takes two words per row, and column 70 is
    // bit 6 of the second.
    std::vector<std::uint64_t> marked(words * size_t(picture.height), 0);
    static const std::uint8_t nothing[3] = {};
    const auto record = [&](int y, int x) {
        marked[size_t(y) * words + size_t(x) / 64] |= std::uint64_t(1) << (x % 64);
        return nothing;
    };
    for (const int y : rows.values)
        for (const int x : columns.values) {
            // The pixel's own colour is needed whatever the edge strength reads.
            record(y, x);
            edgeStrengthAt(y, x, picture.height, picture.width, record);
        }

    std::vector<std::vector<int>> needed(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y) {
        const std::uint64_t* row = marked.data() + size_t(y) * words;
        // Clearing the lowest set bit each time yields the columns in ascending order without
        // duplicates, and an empty word costs one test. Bit 6 of word 1 gives 64 + 6 = 70.
        for (size_t w = 0; w < words; ++w)
            for (std::uint64_t bits = row[w]; bits; bits &= bits - 1)
                needed[size_t(y)].push_back(int(w * 64) + std::countr_zero(bits));
    }
    return needed;
}

namespace {

// How many indices of 0 .. length - 1 lie within `reach` of one of `shown`
// (reflected at the ends, as the edge stage reflects).
int within(const std::vector<int>& shown, int reach, int length)
{
    // Marking instead of adding up counts overlapping neighbourhoods once: indices 4 and 6 with
    // reach 1 mark 3 to 7, which is five, not six.
    std::vector<bool> near(size_t(length), false);
    for (const int index : shown)
        for (int d = -reach; d <= reach; ++d)
            near[size_t(cv::borderInterpolate(index + d, length, cv::BORDER_REFLECT_101))] = true;
    return int(std::count(near.begin(), near.end(), true));
}

} // namespace

double costOfSmoothingNeeded(cv::Size picture, const screenGrid& grid)
{
    const distinctIndices rows = distinct(grid.rows), columns = distinct(grid.columns);
    // The two row groups must not overlap, hence the subtraction. A single shown row 10 in a tall
    // picture gives 3 near rows (9 to 11) and 7 - 3 = 4 further ones.
    const int rowsNext = within(rows.values, 1, picture.height);
    const int rowsFurther = within(rows.values, 3, picture.height) - rowsNext;
    const size_t columnsNext = size_t(within(columns.values, 1, picture.width));
    const size_t columnsFurther = size_t(within(columns.values, 3, picture.width));
    // The near rows are paired with the wider column set and the further rows with the narrower
    // one. One shown pixel away from the borders thus asks for 3 rows of 7 columns and 4 rows of
    // 3, 33 pixels in all.
    return rowsNext * bilateralSmoother::costOfApplyAt(columnsFurther, picture.width)
        + rowsFurther * bilateralSmoother::costOfApplyAt(columnsNext, picture.width);
}

QImage screenResult(const cv::Mat& smoothed, const screenGrid& grid, const filterParameters& p)
{
    CV_Assert(smoothed.type() == CV_8UC3);
    if (grid.rows.empty() || grid.columns.empty())
        return {};
    const distinctIndices rows = distinct(grid.rows), columns = distinct(grid.columns);
    const int height = int(rows.values.size()), width = int(columns.values.size());

    // The stages at the distinct grid pixels only, side by side.
    cv::Mat smoothedAt(height, width, CV_8UC3), edgeAt(height, width, CV_16UC1);
    // Takes coordinates of the whole picture, not of the compact one.
    const auto pixel = [&](int y, int x) { return smoothed.ptr<std::uint8_t>(y) + 3 * x; };
    // Bands can run at once because each writes only its own rows of the two compact buffers and
    // the smoothed picture is only read.
    cv::parallel_for_(cv::Range(0, height), [&](const cv::Range& band) {
        for (int i = band.start; i < band.end; ++i) {
            const int y = rows.values[size_t(i)];
            std::uint8_t* colour = smoothedAt.ptr<std::uint8_t>(i);
            auto* edge = edgeAt.ptr<std::uint16_t>(i);
            for (int j = 0; j < width; ++j) {
                const int x = columns.values[size_t(j)];
                std::copy_n(pixel(y, x), 3, colour + 3 * j);
                // Has to read the whole picture: neighbours in the compact picture may lie far
                // apart in the real one.
                edge[j] = edgeStrengthAt(y, x, smoothed.rows, smoothed.cols, pixel);
            }
        }
    });
    const cv::Range all(0, height);
    cv::Mat outline(height, width, CV_8UC1), composed(height, width, CV_8UC3);
    outlineMask(edgeAt, p.edgeThreshold, outline, all);
    // Both branches write R, G, B order, which the copy into the RGB888 image below relies on.
    if (p.toQuantize)
        toneQuantizer(p.quantizeLevels).applyComposed(smoothedAt, outline, composed, all);
    else
        recompose(smoothedAt, outline, composed, all);

    // Spread over the canvas: neighbouring canvas pixels may show the same picture pixel.
    QImage shown(grid.width(), grid.height(), QImage::Format_RGB888);
    if (shown.isNull())
        throw std::bad_alloc();
    // Each canvas row looks up its compact row through positionOf, so repeated rows are copied,
    // not computed again. QImage pads its rows to four bytes, so the target is found with
    // scanLine().
    for (int y = 0; y < grid.height(); ++y) {
        const std::uint8_t* from = composed.ptr<std::uint8_t>(rows.positionOf[size_t(y)]);
        uchar* to = shown.scanLine(y);
        for (int x = 0; x < grid.width(); ++x)
            std::copy_n(from + 3 * columns.positionOf[size_t(x)], 3, to + 3 * x);
    }
    return shown;
}
