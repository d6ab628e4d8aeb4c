// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quantize.h"

#include "recompose.h"
#include "rowStrips.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

float quantizeFactor(int grey, int levels)
{
    const int step = 255 / levels;
    const int level = grey / step;
    if (level == 0)
        return 0.0f;
    const int denominator = grey * levels - 1;
    return static_cast<float>((level * 255.0) / denominator);
}

toneQuantizer::toneQuantizer(int levels)
{
    CV_Assert(levels >= 1 && levels <= 255);
    for (int grey = 0; grey < 256; ++grey) {
        const double factor = quantizeFactor(grey, levels);
        for (int value = 0; value < 256; ++value) {
            const double product = std::nearbyint(value * factor);  // ties to even
            table_[grey][value] = static_cast<uchar>(std::min(product, 255.0));
        }
    }
}

namespace {

using scaleTable = std::array<std::array<uchar, 256>, 256>;

// Small enough to be inlined into each caller: as a member function called
// once a row, the loop measured a fifth slower (a level change at 12 MP took
// 10.5 against 8.7 ms).
inline void quantizeRow(const scaleTable& table, const uchar* in, const uchar* grey, uchar* out, int width)
{
    for (int x = 0; x < width; ++x, in += 3, out += 3) {
        // Loaded before any store, so the compiler need not assume the
        // stores change the table or the source.
        const auto& scale = table[grey[x]];
        const uchar b = scale[in[0]], g = scale[in[1]], r = scale[in[2]];
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

} // namespace

void toneQuantizer::apply(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows) const
{
    CV_Assert(source.type() == CV_8UC3 && destination.type() == CV_8UC3 && source.size() == destination.size());
    CV_Assert(source.data != destination.data);
    cv::Mat grey;
    cv::cvtColor(source.rowRange(rows), grey, cv::COLOR_BGR2GRAY);
    for (int y = rows.start; y < rows.end; ++y)
        quantizeRow(table_, source.ptr<uchar>(y), grey.ptr<uchar>(y - rows.start), destination.ptr<uchar>(y), source.cols);
}

void toneQuantizer::applyComposed(const cv::Mat& source, const cv::Mat& outline, cv::Mat& result,
                                  const cv::Range& rows) const
{
    CV_Assert(source.type() == CV_8UC3 && source.size() == result.size());
    cv::Mat grey;
    cv::cvtColor(source.rowRange(rows), grey, cv::COLOR_BGR2GRAY);
    // Each row is quantized into a row that stays in cache and composed
    // from there, as recompose() does from a kept layer.
    cv::Mat layerRow(1, source.cols, CV_8UC3);
    const cv::Range onlyRow(0, 1);
    for (int y = rows.start; y < rows.end; ++y) {
        quantizeRow(table_, source.ptr<uchar>(y), grey.ptr<uchar>(y - rows.start), layerRow.ptr<uchar>(), source.cols);
        cv::Mat resultRow = result.row(y);
        recompose(layerRow, outline.row(y), resultRow, onlyRow);
    }
}

void quantize(const cv::Mat& source, int levels, cv::Mat& destination)
{
    destination.create(source.size(), CV_8UC3);
    const toneQuantizer quantizer(levels);
    forEachRowStrip(source.rows, [&](const cv::Range& rows) { quantizer.apply(source, destination, rows); });
}
