// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The five values the controls tune. Defaults equal the controls' start values.
struct filterParameters {
    int distSigma = 9;        // bilateral window diameter in pixels; odd, 3..25
    int colSigma = 30;        // bilateral colour and space sigma; odd once set, 1..149
    int edgeThreshold = 80;   // an edge strength above this is outline, 1..500
    bool toQuantize = true;   // band the brightness of the colour layer
    int quantizeLevels = 12;  // number of brightness levels, 1..50

    bool operator==(const filterParameters&) const = default;
};

// The sigmas take only positive odd values; the remainder follows the sign of
// the dividend, so zero, even and negative values are all refused.
constexpr bool isAcceptedSigma(int value)
{
    return value % 2 == 1;
}
