// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>

// Writes `picture` (QImage::Format_RGB888) as an 8-bit RGB PNG into the
// plain file `path` with libpng alone at zlib `level`, one row at a time,
// as pnmtopng does: the floor a PNG save of ours is measured against.
// False when the file or libpng failed.
bool writeWithLibpngAlone(const QImage& picture, const char* path, int level);
