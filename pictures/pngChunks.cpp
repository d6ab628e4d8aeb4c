// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pngChunks.h"

#include <QtEndian>

#include <array>

// Steps through a PNG from chunk header to chunk header, and uses that walk to find a chunk
// overrunning the file.
void walkPngChunks(QIODevice& device,
                   const std::function<bool(const QByteArray& type, quint32 length, qint64 data)>& visit)
{
    const qint64 position = device.pos();
    qint64 at = 8;
    for (;;) {
        std::array<char, 8> head {};
        if (!device.seek(at) || device.read(head.data(), qint64(head.size())) != qint64(head.size()))
            break;
        const quint32 length = qFromBigEndian<quint32>(head.data());
        const QByteArray type(head.data() + 4, 4);
        if (!visit(type, length, at + 8) || type == "IEND")
            break;
        // Length, type and CRC take 12 bytes: IHDR at 8 with 13 data bytes puts the next header at
        // 33. The 64-bit sum keeps a huge claimed length from wrapping.
        at += 12 + qint64(length);
    }
    device.seek(position);
}

qint64 pngChunkBeyondTheFile(QIODevice& device)
{
    qint64 beyond = -1;
    const qint64 end = device.size();
    walkPngChunks(device, [&](const QByteArray& type, quint32 length, qint64 data) {
        if (data + qint64(length) + 4 <= end)
            return true;
        // Image data is read as it comes: a file cut in it is only short.
        if (type != "IDAT")
            beyond = data - 8;
        // Stops at the first overrun, since the next header would lie past the end; for IDAT the
        // result stays -1.
        return false;
    });
    return beyond;
}
