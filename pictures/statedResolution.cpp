// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "statedResolution.h"

#include "pngChunks.h"

#include <QtEndian>

#include <array>
#include <vector>

namespace {

// Reads exactly `length` bytes at `offset` into `into`.
bool readAt(QIODevice& device, qint64 offset, char* into, qint64 length)
{
    return offset >= 0 && device.seek(offset) && device.read(into, length) == length;
}

// The chunks before the first IDAT, where libpng takes pHYs from; Qt keeps
// it only in dots per metre.
bool pngStatesResolution(QIODevice& device)
{
    bool stated = false;
    walkPngChunks(device, [&](const QByteArray& type, quint32, qint64 data) {
        if (type == "pHYs") {
            std::array<char, 9> physical {};
            stated = readAt(device, data, physical.data(), qint64(physical.size())) && physical[8] == 1;
        }
        return type != "pHYs" && type != "IDAT";
    });
    return stated;
}

// A JFIF segment, which must come first, with a density in real units.
bool jpegStatesResolution(QIODevice& device)
{
    std::array<char, 14> head {};
    return readAt(device, 0, head.data(), qint64(head.size())) && uchar(head[2]) == 0xff && uchar(head[3]) == 0xe0
        && QByteArray(head.data() + 6, 5) == QByteArray("JFIF", 5) && (head[13] == 1 || head[13] == 2);
}

bool bmpStatesResolution(QIODevice& device)
{
    std::array<char, 8> pixelsPerMetre {};
    return readAt(device, 38, pixelsPerMetre.data(), qint64(pixelsPerMetre.size()))
        && qFromLittleEndian<qint32>(pixelsPerMetre.data()) > 0
        && qFromLittleEndian<qint32>(pixelsPerMetre.data() + 4) > 0;
}

// The first directory's X and Y resolution, in inches (libtiff's default
// unit) or centimetres.
bool tiffStatesResolution(QIODevice& device)
{
    std::array<char, 8> head {};
    if (!readAt(device, 0, head.data(), qint64(head.size())))
        return false;
    const bool little = head[0] == 'I' && head[1] == 'I';
    if (!little && !(head[0] == 'M' && head[1] == 'M'))
        return false;
    const auto number16 = [little](const char* at) {
        return little ? qFromLittleEndian<quint16>(at) : qFromBigEndian<quint16>(at);
    };
    const auto number32 = [little](const char* at) {
        return little ? qFromLittleEndian<quint32>(at) : qFromBigEndian<quint32>(at);
    };
    if (number16(head.data() + 2) != 42)
        return false; // BigTIFF: Qt's reader gives it the default anyway
    const qint64 directory = number32(head.data() + 4);
    std::array<char, 2> count {};
    if (!readAt(device, directory, count.data(), qint64(count.size())))
        return false;
    std::vector<char> entries(size_t(12) * number16(count.data()));
    if (entries.empty() || !readAt(device, directory + 2, entries.data(), qint64(entries.size())))
        return false;
    bool x = false, y = false;
    int unit = 2;
    for (size_t at = 0; at + 12 <= entries.size(); at += 12) {
        switch (number16(entries.data() + at)) {
        case 282: x = true; break;
        case 283: y = true; break;
        case 296: unit = number16(entries.data() + at + 8); break;
        default: break;
        }
    }
    return x && y && (unit == 2 || unit == 3);
}

} // namespace

bool statesResolution(QIODevice& device, const QByteArray& format)
{
    const qint64 position = device.pos();
    bool stated = false;
    if (format == "png")
        stated = pngStatesResolution(device);
    else if (format == "jpeg" || format == "jpg")
        stated = jpegStatesResolution(device);
    else if (format == "bmp")
        stated = bmpStatesResolution(device);
    else if (format == "tiff" || format == "tif")
        stated = tiffStatesResolution(device);
    device.seek(position);
    return stated;
}
