// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// How a picture is stretched over the canvas: each canvas pixel shows the
// picture pixel whose centre lies under its own centre (nearest neighbour),
// so the canvas holds only a grid of the picture's pixels. Worked out in
// whole numbers, the same for every size: the screen image computed from the
// grid alone and the full result sampled here are the same pixels.
struct screenGrid {
    std::vector<int> rows;     // for each canvas row, the picture row it shows
    std::vector<int> columns;  // for each canvas column, the picture column
    int height() const { return int(rows.size()); }
    int width() const { return int(columns.size()); }
};

// The grid a canvas of `canvas` pixels shows of a picture of `picture`
// pixels; empty when either is empty.
screenGrid sampledGrid(QSize picture, QSize canvas);

// The canvas's size in the screen's own pixels: `logical` (the widget's
// size) times the device pixel ratio (1.5 at 150 % display scaling),
// rounded. The canvas samples the picture at this size, so at high display
// scaling the screen shows the picture's own pixels, not an enlargement of
// a smaller sample.
QSize devicePixelSize(QSize logical, qreal devicePixelRatio);

// The picture as the canvas shows it: grid.width() x grid.height() pixels,
// in the picture's format (null for an empty grid or picture).
QImage sampledImage(const QImage& picture, const screenGrid& grid);

// The distinct values of `indices` (a grid's rows or columns, which only
// grow), and for each index its position among them.
struct distinctIndices {
    std::vector<int> values;
    std::vector<int> positionOf;
};
distinctIndices distinct(const std::vector<int>& indices);
