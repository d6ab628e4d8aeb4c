// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIODevice>
#include <QSize>
#include <opencv2/core.hpp>

#include <optional>
#include <vector>

// What a HEIF file's boxes say about the geometry of its primary picture,
// read by us rather than asked of libheif: libheif 1.15 leaves some files'
// rotations and mirrors out, and mirrors only 8-bit pictures. Only the boxes
// are read (ftyp, meta: pitm, iprp: ipco, ipma), never coded data.

// One of the geometric properties a picture is shown through, in the order
// the file associates them with it.
struct heifTransform {
    enum class kind { rotation, mirror, cleanAperture };
    kind what = kind::rotation;
    int quarterTurns = 0;       // rotation: anticlockwise, 0-3
    bool leftRight = false;     // mirror: left and right exchanged (else top and bottom)
    // cleanAperture: width, height and the centre's offset as fractions.
    qint64 width[2] {}, height[2] {}, horizontalOffset[2] {}, verticalOffset[2] {};

    // The columns and rows a clean aperture keeps of a picture of `size`,
    // as libheif rounds them; empty when it keeps nothing.
    cv::Rect keptOf(QSize size) const;
};

struct heifGeometry {
    QSize stored; // the coded picture's size (ispe)
    std::vector<heifTransform> transforms;

    // The size the picture is shown at, every transform applied.
    QSize shownSize() const;
};

// The primary picture's geometry; nothing when the boxes do not say it
// plainly (no ispe, a property we cannot read): libheif's own reading then
// stands. The device's position is kept.
std::optional<heifGeometry> primaryGeometry(QIODevice& device);

// Whether the file holds an image sequence (a moov box) and no still
// picture (no meta box). The device's position is kept.
bool isSequenceOnly(QIODevice& device);

// `picture` shown through `transforms`, in order; it may share `picture`'s
// memory (no transforms, or only a crop).
cv::Mat transformed(const cv::Mat& picture, const std::vector<heifTransform>& transforms);
