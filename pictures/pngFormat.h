// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QString>

#include <optional>

// What a PNG file's header chunk says, from the file's first 29 bytes
// (signature, IHDR); nothing when they are no PNG's.
struct pngHeader {
    QSize size;
    int bitDepth = 0;
    int colourType = 0;
};
constexpr qsizetype pngHeaderBytes = 8 + 8 + 13;
std::optional<pngHeader> pngHeaderOf(const QByteArray& start);

// Qt 6.4 decodes a 16-bit PNG with a transparent colour (a tRNS chunk on a
// grey or RGB picture) with the wrong pixels transparent, and its two ways of
// reading disagree on the same file. This reads such a picture without the
// chunk, which Qt decodes right, and makes transparent exactly the pixels
// whose 16-bit colour equals the key.
//
// Nothing when the file on `device` is no such PNG: it is then read as any
// other, the device left where it was (only its chunks' headers are read).
// Otherwise the picture in 64-bit RGBA, or a null image with `errorString`
// (if given) saying why.
std::optional<QImage> readDeepPngWithColourKey(QIODevice& device, QString* errorString = nullptr);
