// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decodedSize.h"

#include <QByteArray>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

quint32 littleEndian(const QByteArray& bytes, int at, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

quint32 bigEndian32(const QByteArray& bytes, int at)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

qint64 clampedSide(qint64 side)
{
    return std::min<qint64>(std::llabs(side), std::numeric_limits<int>::max());
}

// Reads exactly `length` bytes at `offset`; shorter when the file ends.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length)
{
    if (!device.seek(offset))
        return {};
    return device.read(length);
}

// A bitmap's info header at `offset`: the 12-byte core header has 16-bit
// sides, every later one signed 32-bit sides; a negative height means rows
// stored top-down, the same number of them.
std::optional<QSize> bitmapInfoSize(QIODevice& device, qint64 offset)
{
    const QByteArray header = readAt(device, offset, 12);
    if (header.size() < 12)
        return std::nullopt;
    if (littleEndian(header, 0, 4) == 12)
        return QSize(int(littleEndian(header, 4, 2)), int(littleEndian(header, 6, 2)));
    const auto width = qint32(littleEndian(header, 4, 4));
    const auto height = qint32(littleEndian(header, 8, 4));
    return QSize(int(clampedSide(width)), int(clampedSide(height)));
}

std::optional<QSize> bmpSize(QIODevice& device)
{
    return bitmapInfoSize(device, 14);
}

// The bytes of a long run of small blocks, read a window at a time: a GIF
// may hold millions of one-byte blocks, and one read per block would take
// seconds where the decoder itself takes a fraction of one.
class bufferedBytes {
public:
    explicit bufferedBytes(QIODevice& device) : device_(device) {}

    // The byte at `offset`; -1 past the end of the file.
    int at(qint64 offset)
    {
        if (offset < start_ || offset >= start_ + window_.size()) {
            window_ = readAt(device_, offset, windowBytes);
            start_ = offset;
            if (window_.isEmpty())
                return -1;
        }
        return quint8(window_[offset - start_]);
    }

private:
    static constexpr qint64 windowBytes = 1 << 16;
    QIODevice& device_;
    QByteArray window_;
    qint64 start_ = 0;
};

// The offset just past a run of sub-blocks starting at `at` (each a length
// byte and that many bytes, a zero length ending the run); -1 when the file
// ends first.
qint64 pastSubBlocks(bufferedBytes& bytes, qint64 at)
{
    for (;;) {
        const int blockSize = bytes.at(at);
        if (blockSize < 0)
            return -1;
        at += 1 + blockSize;
        if (blockSize == 0)
            return at;
    }
}

// Where a GIF's first frame descriptor starts, after the logical screen
// (`screen`, 13 bytes), its colour table and the extensions before the
// frame; -1 when there is none.
qint64 gifFirstFrame(bufferedBytes& bytes, const QByteArray& screen)
{
    const quint8 flags = quint8(screen[10]);
    qint64 at = 13 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0);
    for (;;) {
        const int introducer = bytes.at(at);
        if (introducer == ',')
            return at;
        if (introducer != '!' || bytes.at(at + 1) < 0)
            return -1;
        at = pastSubBlocks(bytes, at + 2);
        if (at < 0)
            return -1;
    }
}

// Qt decodes a GIF to its logical screen, side by side: a screen side more
// than ten times the first frame's and longer than 163,840 pixels, or a side
// of zero, gives way to the frame's extent on that side.
std::optional<QSize> gifSize(QIODevice& device)
{
    const QByteArray screen = readAt(device, 0, 13);
    if (screen.size() < 13)
        return std::nullopt;
    int screenWidth = int(littleEndian(screen, 6, 2));
    int screenHeight = int(littleEndian(screen, 8, 2));
    bufferedBytes bytes(device);
    const qint64 at = gifFirstFrame(bytes, screen);
    if (at < 0)
        return std::nullopt;
    const QByteArray frame = readAt(device, at, 10);
    if (frame.size() < 10)
        return std::nullopt;
    const int left = int(littleEndian(frame, 1, 2)), top = int(littleEndian(frame, 3, 2));
    const int frameWidth = int(littleEndian(frame, 5, 2)), frameHeight = int(littleEndian(frame, 7, 2));
    if (screenWidth / 10 > std::max(frameWidth, 16384))
        screenWidth = 0;
    if (screenHeight / 10 > std::max(frameHeight, 16384))
        screenHeight = 0;
    return QSize(screenWidth > 0 ? screenWidth : left + frameWidth, screenHeight > 0 ? screenHeight : top + frameHeight);
}

// Qt reads an icon file's first entry: an embedded PNG at its own size, or a
// bitmap whose directory side of 0 means "as the bitmap's header says" (its
// height counts the mask too, so half of it).
std::optional<QSize> iconSize(QIODevice& device)
{
    const QByteArray entry = readAt(device, 6, 16);
    if (entry.size() < 16)
        return std::nullopt;
    const qint64 offset = littleEndian(entry, 12, 4);
    const QByteArray start = readAt(device, offset, 24);
    if (start.startsWith("\x89PNG\r\n\x1a\n")) {
        if (start.size() < 24)
            return std::nullopt;
        return QSize(int(clampedSide(bigEndian32(start, 16))), int(clampedSide(bigEndian32(start, 20))));
    }
    const int width = quint8(entry[0]), height = quint8(entry[1]);
    if (width > 0 && height > 0)
        return QSize(width, height);
    const std::optional<QSize> bitmap = bitmapInfoSize(device, offset);
    if (!bitmap)
        return std::nullopt;
    return QSize(width > 0 ? width : bitmap->width(), height > 0 ? height : bitmap->height() / 2);
}

} // namespace

namespace {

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
            continue;  // a run, or the end of a row
        if (code == 1)
            return false;  // the end of the bitmap
        if (code == 2) {
            at += 2;  // a move right and down
            continue;
        }
        // `code` pixels stored as they are, padded to a 16-bit boundary.
        const qint64 stored = fourBits ? (code + 1) / 2 : code;
        at += (stored + 1) / 2 * 2;
    }
}

bool bmpEndsBeforeItsRows(QIODevice& device)
{
    const QByteArray header = readAt(device, 0, 34);
    if (header.size() < 34 || !header.startsWith("BM") || littleEndian(header, 14, 4) < 40)
        return false;
    const qint64 dataAt = littleEndian(header, 10, 4);
    const qint64 compression = littleEndian(header, 30, 4);
    if (compression == 1 || compression == 2)
        return rleEndsBeforeItsEnd(device, dataAt, compression == 2);
    if (compression != 0 && compression != 3)
        return false;
    const qint64 width = clampedSide(qint32(littleEndian(header, 18, 4)));
    const qint64 height = clampedSide(qint32(littleEndian(header, 22, 4)));
    const qint64 bitsPerPixel = littleEndian(header, 28, 2);
    const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
    return device.size() < dataAt + rowBytes * height;
}

// The first frame's image data ends before its terminating block.
bool gifEndsBeforeItsFirstFrame(QIODevice& device)
{
    const QByteArray screen = readAt(device, 0, 13);
    if (screen.size() < 13)
        return false;
    bufferedBytes bytes(device);
    const qint64 frame = gifFirstFrame(bytes, screen);
    if (frame < 0)
        return false;
    const int flags = bytes.at(frame + 9);
    if (flags < 0)
        return true;
    const qint64 data = frame + 10 + ((flags & 0x80) ? 3 * (2 << (flags & 7)) : 0) + 1;  // past the code size
    return pastSubBlocks(bytes, data) < 0;
}

// Fewer hexadecimal bytes follow the brace than the rows need.
bool xbmEndsBeforeItsRows(QIODevice& device, QSize size)
{
    const qint64 needed = qint64(size.width() + 7) / 8 * size.height();
    bufferedBytes bytes(device);
    qint64 at = 0;
    while (bytes.at(at) >= 0 && bytes.at(at) != '{')
        ++at;
    qint64 found = 0;
    for (int previous = 0, c = bytes.at(at); c >= 0 && found < needed; previous = c, c = bytes.at(++at))
        if (previous == '0' && (c == 'x' || c == 'X'))
            ++found;
    return found < needed;
}

} // namespace

QString cutShortDamage(QIODevice& device, const QByteArray& format, QSize size)
{
    const qint64 position = device.pos();
    bool cut = false;
    if (format == "bmp")
        cut = bmpEndsBeforeItsRows(device);
    else if (format == "gif")
        cut = gifEndsBeforeItsFirstFrame(device);
    else if (format == "xbm")
        cut = xbmEndsBeforeItsRows(device, size);
    device.seek(position);
    return cut ? QStringLiteral("%1 data ends before the picture's last rows").arg(QString::fromLatin1(format.toUpper()))
               : QString();
}

std::optional<QSize> decodedPictureSize(QIODevice& device)
{
    const qint64 position = device.pos();
    const QByteArray magic = readAt(device, 0, 6);
    std::optional<QSize> size;
    if (magic.startsWith("BM"))
        size = bmpSize(device);
    else if (magic.startsWith("GIF87a") || magic.startsWith("GIF89a"))
        size = gifSize(device);
    else if (magic.startsWith(QByteArray("\0\0\1\0", 4)) || magic.startsWith(QByteArray("\0\0\2\0", 4)))
        size = iconSize(device);
    device.seek(position);
    return size;
}
