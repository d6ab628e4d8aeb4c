// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "screenSampling.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

// A picture shown at a scale of its own, keeping its shape: a canvas device
// pixel at (x, y) lies on picture point ((x - origin.x) / scale,
// (y - origin.y) / scale). The origin is a whole device pixel, so that a
// reduced picture and the sampled grid land on the same pixels.
struct viewPlacement {
    QPoint origin;
    double scale = 1.0;
};

// What the canvas shows of the picture: the device pixels the picture
// covers on a canvas of `canvas` pixels (`area`, empty when none), and for
// each of them the picture pixel under its centre (nearest neighbour: crisp
// squares when enlarged).
struct viewSampling {
    QRect area;
    screenGrid grid;
};
viewSampling sampledView(QSize picture, QSize canvas, const viewPlacement& placement);

// The picture at `size`, each pixel the average of the picture's pixels it
// covers (as the saved file looks when shown that small): null for an
// empty size or picture. Same format and colour space as the picture.
QImage areaReduced(const QImage& picture, QSize size);
