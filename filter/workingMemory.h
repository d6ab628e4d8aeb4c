// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// Memory for a picture's working buffers and result.
//
// Those buffers are large (tens of megabytes each for a camera photo) and the
// first pass touches every page of them at once. With ordinary 4 KiB pages
// that first touch costs more than the filtering itself; backed by
// transparent huge pages, where the system offers them, it costs a small
// fraction. Elsewhere these are plain allocations.

// A new, uninitialised matrix. Throws std::bad_alloc when memory runs out.
cv::Mat allocateWorkingMat(cv::Size size, int type);

// A new, uninitialised source buffer for a picture of `pictureSize`: BGR,
// at the working size (imageBridge.h). What readWorkingPicture() decodes
// into.
cv::Mat allocateSourceBuffer(QSize pictureSize);

// A new, uninitialised image that owns its pixels. Throws std::bad_alloc
// when memory runs out.
QImage allocateWorkingImage(QSize size, QImage::Format format);

// What the threads filtering a picture of `workingSize` hold besides its
// buffers, at most: each thread running a band of the edge stage keeps rows
// of intermediate sums, 72 bytes a column, while the bilateral stage's rows
// are bounded by its column tiles. Small beside the buffers, except for a
// picture only a few rows tall: a 1,000,000 × 1 picture needs four times as
// much for these rows as for its buffers.
qint64 bandRowBytes(cv::Size workingSize);
