// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// PNG: libpng allocates what a chunk claims before reading it, Qt 6.4 gets
// 16-bit colour keys wrong, and Qt keeps a pHYs resolution only in dots per
// metre.

#include "pngFormat.h"

#include "headerBytes.h"
#include "ownedProfile.h"
#include "pictureFormat.h"

#include <QBuffer>

#include <array>
#include <functional>

namespace {
constexpr qint64 signatureBytes = 8;

// Walks the chunks from the signature on: `visit` is told each chunk's type,
// the length its header claims and where its data starts, until it returns
// false, the file ends, or IEND. Reads only the chunks' headers.
void walkChunks(QIODevice& device, const std::function<bool(const QByteArray& type, quint32 length, qint64 data)>& visit)
{
    for (qint64 at = signatureBytes;;) {
        const QByteArray head = readAt(device, at, 8);
        if (head.size() < 8)
            return;
        const quint32 length = bigEndian(head, 0, 4);
        const QByteArray type = head.mid(4, 4);
        if (!visit(type, length, at + 8) || type == "IEND")
            return;
        at += 12 + qint64(length);
    }
}

// The first chunk whose claimed length runs past the end of the file.
struct chunkBeyondTheFile {
    qint64 at = -1; // where it starts; -1 for none
    bool isImageData = false;
};

chunkBeyondTheFile findChunkBeyondTheFile(QIODevice& device)
{
    chunkBeyondTheFile beyond;
    const qint64 end = device.size();
    walkChunks(device, [&](const QByteArray& type, quint32 length, qint64 data) {
        if (data + qint64(length) + 4 <= end)
            return true;
        beyond.at = data - 8;
        beyond.isImageData = type == "IDAT";
        return false;
    });
    return beyond;
}

struct keyedPng {
    QByteArray withoutKey; // the whole file, less its tRNS chunk
    std::array<quint16, 3> key; // red, green, blue; a grey key in all three
};

// The file and its key, if it is a 16-bit grey or RGB PNG whose tRNS chunk
// comes before its data, as the format requires.
std::optional<keyedPng> findColourKey(QIODevice& device)
{
    const std::optional<pngHeader> header = pngHeaderOf(readAt(device, 0, pngHeaderBytes));
    if (!header || header->bitDepth != 16 || (header->colourType != 0 && header->colourType != 2))
        return std::nullopt;

    // The whole file is read only when it has a key to take out.
    qint64 keyAt = -1;
    walkChunks(device, [&keyAt](const QByteArray& type, quint32, qint64 data) {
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
    if (header->colourType == 0 && length >= 2)
        found.key.fill(quint16(bigEndian(file, keyAt + 8, 2)));
    else if (header->colourType == 2 && length >= 6)
        found.key = { quint16(bigEndian(file, keyAt + 8, 2)), quint16(bigEndian(file, keyAt + 10, 2)),
            quint16(bigEndian(file, keyAt + 12, 2)) };
    else
        return std::nullopt;
    file.remove(keyAt, chunkEnd - keyAt);
    found.withoutKey = std::move(file);
    return found;
}

QImage readAutoTurned(QIODevice& device, QString* problem)
{
    QImageReader reader(&device, "png");
    reader.setAutoTransform(true);
    QImage picture = reader.read();
    if (picture.isNull() && problem)
        *problem = reader.errorString();
    ownColourProfile(picture); // while the reader lives
    return picture;
}

class pngRules : public pictureFormat {
public:
    QImage read(QIODevice& file, QImageReader& reader, QStringList* damage, QString* problem) const override
    {
        // A chunk (other than image data) that claims more than the file
        // holds is left out: the file is read up to it, then an end.
        // Qt's reader has read the header: it finds the file where it left it.
        const qint64 position = file.pos();
        const chunkBeyondTheFile beyond = findChunkBeyondTheFile(file);
        file.seek(position);
        // Cut in its image data: libpng would give up, saying only "Read
        // Error" on the standard error, which no handler of ours hears.
        if (beyond.at >= 0 && beyond.isImageData) {
            *damage << QStringLiteral("PNG data ends before the picture's last rows");
            return {};
        }
        // A 319-byte file claiming a 2-GB text chunk made Qt's reader take
        // 2 GB: libpng allocates what a chunk claims before reading it.
        QBuffer withoutLyingChunk;
        if (beyond.at >= 0) {
            withoutLyingChunk.setData(readAt(file, 0, beyond.at) + QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12));
            withoutLyingChunk.open(QIODevice::ReadOnly);
            *damage << QStringLiteral("PNG chunk claims more bytes than the file holds");
        }
        QIODevice& source = withoutLyingChunk.isOpen() ? static_cast<QIODevice&>(withoutLyingChunk) : file;
        if (std::optional<QImage> keyed = readDeepPngWithColourKey(source, problem))
            return std::move(*keyed);
        if (withoutLyingChunk.isOpen())
            return readAutoTurned(withoutLyingChunk, problem);
        return pictureFormat::read(file, reader, damage, problem);
    }

protected:
    // The pHYs chunk before the first IDAT, where libpng takes it from, in
    // dots per metre, the only unit Qt keeps; a zero says nothing.
    bool resolutionStated(QIODevice& file) const override
    {
        bool stated = false;
        walkChunks(file, [&](const QByteArray& type, quint32, qint64 data) {
            if (type == "pHYs") {
                const QByteArray physical = readAt(file, data, 9);
                stated = physical.size() == 9 && qint32(bigEndian(physical, 0, 4)) > 0
                    && qint32(bigEndian(physical, 4, 4)) > 0 && physical[8] == 1;
            }
            return type != "pHYs" && type != "IDAT";
        });
        return stated;
    }
};

} // namespace

std::optional<pngHeader> pngHeaderOf(const QByteArray& start)
{
    if (start.size() < pngHeaderBytes || !start.startsWith("\x89PNG\r\n\x1a\n") || start.mid(12, 4) != "IHDR")
        return std::nullopt;
    pngHeader header;
    header.size = QSize(asSide(bigEndian(start, 16, 4)), asSide(bigEndian(start, 20, 4)));
    header.bitDepth = quint8(start[24]);
    header.colourType = quint8(start[25]);
    return header;
}

std::optional<QImage> readDeepPngWithColourKey(QIODevice& device, QString* errorString)
{
    // Another reader may have read the header already: it finds the file
    // where it left it.
    const qint64 position = device.pos();
    std::optional<keyedPng> png = findColourKey(device);
    device.seek(position);
    if (!png)
        return std::nullopt;
    QBuffer buffer(&png->withoutKey);
    buffer.open(QIODevice::ReadOnly);
    QImage picture = readAutoTurned(buffer, errorString);
    if (picture.isNull())
        return picture;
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

const pictureFormat& pngFormat()
{
    static const pngRules rules;
    return rules;
}
