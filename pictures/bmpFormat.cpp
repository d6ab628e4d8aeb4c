// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// BMP: Qt's reader tells a top-down picture's height as the header stores it
// (negative), decodes a picture cut short without a word, and leaves the
// rows it never read as it found them.

#include "bmpFormat.h"

#include "headerBytes.h"
#include "pictureFormat.h"

namespace {
constexpr qint64 fileHeaderBytes = 14;
constexpr quint32 coreHeaderBytes = 12; // OS/2's, with 16-bit sides
constexpr quint32 infoHeaderBytes = 40; // Windows' and every later one

// What the file and info headers say, as far as the rules below need it.
struct bmpHeader {
    qint64 dataAt = 0;  // where the rows start
    quint32 infoBytes = 0;
    QSize size;         // sides as decoded, whatever order the rows are in
    qint64 bitsPerPixel = 0;
    quint32 compression = 0; // 0 for none; a core header has none
    qint32 dotsPerMetreX = 0, dotsPerMetreY = 0;
};

std::optional<bmpHeader> headerOf(QIODevice& device)
{
    const QByteArray bytes = readAt(device, 0, fileHeaderBytes + infoHeaderBytes);
    if (bytes.size() < fileHeaderBytes + coreHeaderBytes || !bytes.startsWith("BM"))
        return std::nullopt;
    bmpHeader header;
    header.dataAt = littleEndian(bytes, 10, 4);
    header.infoBytes = littleEndian(bytes, 14, 4);
    if (header.infoBytes == coreHeaderBytes) {
        header.size = QSize(int(littleEndian(bytes, 18, 2)), int(littleEndian(bytes, 20, 2)));
        header.bitsPerPixel = littleEndian(bytes, 24, 2);
        return header;
    }
    if (header.infoBytes < infoHeaderBytes || bytes.size() < fileHeaderBytes + infoHeaderBytes)
        return std::nullopt;
    header.size = QSize(asSide(qint32(littleEndian(bytes, 18, 4))), asSide(qint32(littleEndian(bytes, 22, 4))));
    header.bitsPerPixel = littleEndian(bytes, 28, 2);
    header.compression = littleEndian(bytes, 30, 4);
    header.dotsPerMetreX = qint32(littleEndian(bytes, 38, 4));
    header.dotsPerMetreY = qint32(littleEndian(bytes, 42, 4));
    return header;
}

// Run-length coded rows (RLE8, RLE4) end with an end-of-bitmap code.
bool rleEndsBeforeItsEnd(QIODevice& device, qint64 dataAt, bool fourBits)
{
    bufferedBytes bytes(device);
    for (qint64 at = dataAt;;) {
        const int count = bytes.at(at), code = bytes.at(at + 1);
        if (count < 0 || code < 0)
            return true;
        at += 2;
        if (count > 0 || code == 0)
            continue; // a run, or the end of a row
        if (code == 1)
            return false; // the end of the bitmap
        if (code == 2) {
            at += 2; // a move right and down
            continue;
        }
        // `code` pixels stored as they are, padded to a 16-bit boundary.
        const qint64 stored = fourBits ? (code + 1) / 2 : code;
        at += (stored + 1) / 2 * 2;
    }
}

class bmpRules : public pictureFormat {
public:
    // Handed a picture of its size and format, filled, Qt's reader writes
    // only the rows it reads: the rest of a file cut short are the same
    // every time. The size is the decoded one: Qt's size() of a top-down
    // picture, negative, would make no picture, and Qt's reader would then
    // make its own without filling it.
    QImage read(QIODevice& file, QImageReader& reader, QStringList*, QString* problem) const override
    {
        QImage picture;
        if (const std::optional<QSize> size = decodedSize(file); size && size->isValid()) {
            picture = QImage(*size, reader.imageFormat());
            picture.fill(0);
        }
        if (!reader.read(&picture)) {
            *problem = reader.errorString();
            return {};
        }
        return picture;
    }

protected:
    std::optional<QSize> sizeFromHeader(QIODevice& file) const override
    {
        if (!readAt(file, 0, 2).startsWith("BM"))
            return std::nullopt;
        return bitmapInfoSize(file, fileHeaderBytes);
    }


    QString cutShortReason(QIODevice& file, QSize) const override
    {
        const std::optional<bmpHeader> header = headerOf(file);
        if (!header)
            return {};
        bool cut = false;
        if (header->compression == 1 || header->compression == 2) {
            cut = rleEndsBeforeItsEnd(file, header->dataAt, header->compression == 2);
        } else if (header->compression == 0 || header->compression == 3) {
            const qint64 rowBytes = (qint64(header->size.width()) * header->bitsPerPixel + 31) / 32 * 4;
            cut = file.size() < header->dataAt + rowBytes * header->size.height();
        }
        return cut ? QStringLiteral("BMP data ends before the picture's last rows") : QString();
    }

    // Pixels per metre, in every header but OS/2's core one.
    bool resolutionStated(QIODevice& file) const override
    {
        const std::optional<bmpHeader> header = headerOf(file);
        return header && header->dotsPerMetreX > 0 && header->dotsPerMetreY > 0;
    }
};

} // namespace

std::optional<QSize> bitmapInfoSize(QIODevice& device, qint64 offset)
{
    const QByteArray header = readAt(device, offset, coreHeaderBytes);
    if (header.size() < coreHeaderBytes)
        return std::nullopt;
    if (littleEndian(header, 0, 4) == coreHeaderBytes)
        return QSize(int(littleEndian(header, 4, 2)), int(littleEndian(header, 6, 2)));
    return QSize(asSide(qint32(littleEndian(header, 4, 4))), asSide(qint32(littleEndian(header, 8, 4))));
}

const pictureFormat& bmpFormat()
{
    static const bmpRules rules;
    return rules;
}
