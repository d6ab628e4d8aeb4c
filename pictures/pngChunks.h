// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>

#include <functional>

// Walks the chunks of the PNG file on `device` from its signature on: `visit`
// is told each chunk's type, the length its header claims and where its data
// starts, until it returns false, the file ends, or IEND. Reads only the
// chunks' headers; leaves `device` where it was.
void walkPngChunks(QIODevice& device,
                   const std::function<bool(const QByteArray& type, quint32 length, qint64 data)>& visit);

// Where the first chunk other than image data starts whose claimed length
// runs past the end of the file, or -1. libpng allocates such a chunk's
// claimed length before it reads it: a 319-byte file claiming a 2-GB text
// chunk made Qt's reader take 2 GB. Image data it reads as it comes.
qint64 pngChunkBeyondTheFile(QIODevice& device);
