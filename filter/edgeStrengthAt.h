// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "edgeStrength.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// The strength edgeStrength() gives pixel (y, x) of a height x width
// picture, computed from that pixel's neighbours alone: the smoothed pixels
// are read through `pixel(row, column)`, which returns a pointer to their
// B, G, R bytes. The same sums over the same reflected neighbours, in whole
// numbers, so the value is the same bit for bit. It reads rows y - 3 .. y + 3
// at columns x - 1 .. x + 1, and rows y - 1 .. y + 1 at columns x - 3 .. x + 3
// (reflected at the picture's edges); a `pixel` that records its arguments
// tells which pixels a set of strengths needs.
template <typename Pixel>
std::uint16_t edgeStrengthAt(int y, int x, int height, int width, Pixel&& pixel)
{
    // Inside the picture (nearly always) without OpenCV's call.
    const auto reflect = [](int index, int length) {
        return unsigned(index) < unsigned(length) ? index
                                                  : cv::borderInterpolate(index, length, cv::BORDER_REFLECT_101);
    };
    constexpr int gauss[5] = { 1, 4, 6, 4, 1 };
    const int above = reflect(y - 1, height), below = reflect(y + 1, height);

    // Row r's 5-tap horizontal Gaussian at column c, per channel.
    const auto horizontal = [&](int r, int c, int* sum) {
        sum[0] = sum[1] = sum[2] = 0;
        for (int f = -2; f <= 2; ++f) {
            const std::uint8_t* p = pixel(r, reflect(c + f, width));
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += gauss[f + 2] * p[ch];
        }
    };
    // The 5-tap vertical Gaussian centred on row r at column c.
    const auto vertical = [&](int r, int c, int* sum) {
        sum[0] = sum[1] = sum[2] = 0;
        for (int f = -2; f <= 2; ++f) {
            const std::uint8_t* p = pixel(reflect(r + f, height), c);
            for (int ch = 0; ch < 3; ++ch)
                sum[ch] += gauss[f + 2] * p[ch];
        }
    };
    // Sobel's vertical [1 2 1] of the horizontally smoothed rows at column c.
    const auto smoothedColumn = [&](int c, int* sum) {
        int a[3], b[3], d[3];
        horizontal(above, c, a);
        horizontal(y, c, b);
        horizontal(below, c, d);
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] = a[ch] + 2 * b[ch] + d[ch];
    };
    // The vertical difference of the vertically smoothed rows at column c.
    const auto difference = [&](int c, int* sum) {
        int a[3], d[3];
        vertical(above, c, a);
        vertical(below, c, d);
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] = d[ch] - a[ch];
    };

    int right[3], left[3], before[3], here[3], after[3];
    smoothedColumn(reflect(x + 1, width), right);
    smoothedColumn(reflect(x - 1, width), left);
    difference(reflect(x - 1, width), before);
    difference(x, here);
    difference(reflect(x + 1, width), after);
    int strongest = 0;
    for (int ch = 0; ch < 3; ++ch) {
        const int gx = right[ch] - left[ch];
        const int gy = before[ch] + 2 * here[ch] + after[ch];
        strongest = std::max(strongest, std::abs(gx) + std::abs(gy));
    }
    return std::uint16_t(strongest);
}
