// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "deepPngColourKey.h"

#include "pngChunks.h"

#include <QBuffer>
#include <QImageReader>

#include <array>

namespace {

constexpr int signatureLength = 8;

quint32 bigEndian(const QByteArray& bytes, qsizetype at, int length)
{
    quint32 value = 0;
    for (int i = 0; i < length; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

struct keyedPng {
    QByteArray withoutKey; // the whole file, less its tRNS chunk
    std::array<quint16, 3> key; // red, green, blue; a grey key in all three
};

// The file and its key, if it is a 16-bit grey or RGB PNG whose tRNS chunk
// comes before its data, as the format requires.
std::optional<keyedPng> findColourKey(QIODevice& device)
{
    const QByteArray header = device.peek(signatureLength + 8 + 13);
    if (header.size() < signatureLength + 8 + 13 || !header.startsWith("\x89PNG\r\n\x1a\n")
        || header.mid(signatureLength + 4, 4) != "IHDR")
        return std::nullopt;
    const int depth = quint8(header[signatureLength + 8 + 8]);
    const int colourType = quint8(header[signatureLength + 8 + 9]);
    if (depth != 16 || (colourType != 0 && colourType != 2))
        return std::nullopt;

    // The whole file is read only when it has a key to take out.
    qint64 keyAt = -1;
    walkPngChunks(device, [&keyAt](const QByteArray& type, quint32, qint64 data) {
        if (type == "tRNS")
            keyAt = data - 8;
        return type != "tRNS" && type != "IDAT";
    });
    if (keyAt < 0 || !device.seek(0))
        return std::nullopt;
    QByteArray file = device.readAll();
    if (keyAt + 12 > file.size())
        return std::nullopt;
    const qsizetype length = bigEndian(file, keyAt, 4);
    const qsizetype chunkEnd = keyAt + 12 + length;
    if (chunkEnd > file.size())
        return std::nullopt;
    keyedPng found;
    if (colourType == 0 && length >= 2)
        found.key.fill(quint16(bigEndian(file, keyAt + 8, 2)));
    else if (colourType == 2 && length >= 6)
        found.key = { quint16(bigEndian(file, keyAt + 8, 2)), quint16(bigEndian(file, keyAt + 10, 2)),
            quint16(bigEndian(file, keyAt + 12, 2)) };
    else
        return std::nullopt;
    file.remove(keyAt, chunkEnd - keyAt);
    found.withoutKey = std::move(file);
    return found;
}

} // namespace

std::optional<QImage> readDeepPngWithColourKey(QIODevice& device, QString* errorString)
{
    // Another reader may have read the header already: it finds the file
    // where it left it.
    const qint64 position = device.pos();
    device.seek(0);
    std::optional<keyedPng> png = findColourKey(device);
    device.seek(position);
    if (!png)
        return std::nullopt;
    QBuffer buffer(&png->withoutKey);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull()) {
        if (errorString)
            *errorString = reader.errorString();
        return picture;
    }
    picture.convertTo(QImage::Format_RGBA64);
    const auto [red, green, blue] = png->key;
    for (int y = 0; y < picture.height(); ++y) {
        auto* pixel = reinterpret_cast<QRgba64*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x, ++pixel)
            if (pixel->red() == red && pixel->green() == green && pixel->blue() == blue)
                pixel->setAlpha(0);
    }
    return picture;
}
