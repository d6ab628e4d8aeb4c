// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QIODevice>
#include <QString>

#include <functional>

// Whether writePngRows() can write here: libpng was found at build time
// (pngRowWriterAbsent.cpp says no).
bool canWritePngRows();

// Writes `picture` (QImage::Format_RGB888) as an 8-bit RGB PNG to `device`
// with libpng, one band of rows at a time, telling `progress` the part of
// the rows written (0 to 1) after each band. The file holds what Qt's PNG
// writer writes for it, byte for byte: the picture's colour profile (iCCP,
// named by the profile's description), its resolution (pHYs, in dots per
// metre), the pixels compressed at zlib `level` with libpng's own filter
// choice. False when something failed; `errorString` then says why, in the
// words of libpng or the device. The profile is written as the picture
// carries it, where Qt's writer would refuse the whole file for one libpng
// finds fault with (the old "known incorrect" sRGB profile, a PCS
// illuminant other than D50); one libpng cannot take at all is left out,
// and `notice` (if given) receives "saved without its colour profile: ...".
bool writePngRows(const QImage& picture, QIODevice& device, int level,
                  const std::function<void(double)>& progress, QString* errorString, QString* notice = nullptr);
