// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "statedResolution.h"

#include <QtEndian>

namespace {

// Reads `length` bytes at `offset`; empty when the file is shorter.
QByteArray bytesAt(QIODevice& device, qint64 offset, int length)
{
    if (offset < 0 || !device.seek(offset))
        return {};
    const QByteArray bytes = device.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

template <typename T> T bigEndian(const QByteArray& bytes, int at)
{
    return qFromBigEndian<T>(bytes.constData() + at);
}

// The chunks before the first IDAT, where libpng takes pHYs from; Qt keeps
// it only in dots per metre.
bool pngStatesResolution(QIODevice& device)
{
    qint64 at = 8;
    for (int chunks = 0; chunks < 4096; ++chunks) {
        const QByteArray head = bytesAt(device, at, 8);
        if (head.isEmpty())
            return false;
        const quint32 length = bigEndian<quint32>(head, 0);
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        if (type == "pHYs") {
            const QByteArray data = bytesAt(device, at + 8, 9);
            return !data.isEmpty() && data.at(8) == 1;
        }
        at += 12 + qint64(length);
    }
    return false;
}

// A JFIF segment, which must come first, with a density in real units.
bool jpegStatesResolution(QIODevice& device)
{
    const QByteArray head = bytesAt(device, 0, 14);
    return !head.isEmpty() && uchar(head.at(2)) == 0xff && uchar(head.at(3)) == 0xe0
        && head.mid(6, 5) == QByteArray("JFIF", 5) && (head.at(13) == 1 || head.at(13) == 2);
}

bool bmpStatesResolution(QIODevice& device)
{
    const QByteArray pixelsPerMetre = bytesAt(device, 38, 8);
    return !pixelsPerMetre.isEmpty() && qFromLittleEndian<qint32>(pixelsPerMetre.constData()) > 0
        && qFromLittleEndian<qint32>(pixelsPerMetre.constData() + 4) > 0;
}

// The first directory's X and Y resolution, in inches (libtiff's default
// unit) or centimetres.
bool tiffStatesResolution(QIODevice& device)
{
    const QByteArray head = bytesAt(device, 0, 8);
    if (head.isEmpty() || (head.left(2) != "II" && head.left(2) != "MM"))
        return false;
    const bool little = head.left(2) == "II";
    const auto number16 = [little](const QByteArray& b, int at) {
        return little ? qFromLittleEndian<quint16>(b.constData() + at) : qFromBigEndian<quint16>(b.constData() + at);
    };
    const auto number32 = [little](const QByteArray& b, int at) {
        return little ? qFromLittleEndian<quint32>(b.constData() + at) : qFromBigEndian<quint32>(b.constData() + at);
    };
    if (number16(head, 2) != 42)
        return false; // BigTIFF: Qt's reader gives it the default anyway
    const qint64 directory = number32(head, 4);
    const QByteArray count = bytesAt(device, directory, 2);
    if (count.isEmpty())
        return false;
    const QByteArray entries = bytesAt(device, directory + 2, 12 * number16(count, 0));
    bool x = false, y = false;
    int unit = 2;
    for (int at = 0; at + 12 <= entries.size(); at += 12) {
        switch (number16(entries, at)) {
        case 282: x = true; break;
        case 283: y = true; break;
        case 296: unit = number16(entries, at + 8); break;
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
