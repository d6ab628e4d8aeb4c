// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// GIF: Qt's reader decodes the logical screen while its size() tells the
// first frame, and gives a picture cut short without a word.

#include "headerBytes.h"
#include "pictureFormat.h"

#include <algorithm>

namespace {

constexpr qint64 screenBytes = 13;
constexpr qint64 frameDescriptorBytes = 10;

// The bytes of the colour table that follows a screen's or a frame's
// `flags`, if it has one.
qint64 colourTableBytes(int flags)
{
    return (flags & 0x80) ? 3 * (2 << (flags & 7)) : 0;
}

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

// Where the first frame descriptor starts, after the logical screen
// (`screen`), its colour table and the extensions before the frame; -1 when
// there is none.
qint64 firstFrame(bufferedBytes& bytes, const QByteArray& screen)
{
    qint64 at = screenBytes + colourTableBytes(quint8(screen[10]));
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

class gifRules : public pictureFormat {
protected:
    // Qt decodes to the logical screen, side by side: a screen side more
    // than ten times the first frame's and longer than 163,840 pixels, or a
    // side of zero, gives way to the frame's extent on that side.
    std::optional<QSize> sizeFromHeader(QIODevice& file) const override
    {
        const QByteArray screen = readAt(file, 0, screenBytes);
        if (screen.size() < screenBytes || !(screen.startsWith("GIF87a") || screen.startsWith("GIF89a")))
            return std::nullopt;
        int screenWidth = int(littleEndian(screen, 6, 2));
        int screenHeight = int(littleEndian(screen, 8, 2));
        bufferedBytes bytes(file);
        const qint64 at = firstFrame(bytes, screen);
        if (at < 0)
            return std::nullopt;
        const QByteArray frame = readAt(file, at, frameDescriptorBytes);
        if (frame.size() < frameDescriptorBytes)
            return std::nullopt;
        const int left = int(littleEndian(frame, 1, 2)), top = int(littleEndian(frame, 3, 2));
        const int frameWidth = int(littleEndian(frame, 5, 2)), frameHeight = int(littleEndian(frame, 7, 2));
        if (screenWidth / 10 > std::max(frameWidth, 16384))
            screenWidth = 0;
        if (screenHeight / 10 > std::max(frameHeight, 16384))
            screenHeight = 0;
        return QSize(screenWidth > 0 ? screenWidth : left + frameWidth,
                     screenHeight > 0 ? screenHeight : top + frameHeight);
    }

    // The first frame's image data ends before its terminating block.
    QString cutShortReason(QIODevice& file, QSize) const override
    {
        const QByteArray screen = readAt(file, 0, screenBytes);
        if (screen.size() < screenBytes)
            return {};
        bufferedBytes bytes(file);
        const qint64 frame = firstFrame(bytes, screen);
        if (frame < 0)
            return {};
        const int flags = bytes.at(frame + frameDescriptorBytes - 1);
        const qint64 data = frame + frameDescriptorBytes + colourTableBytes(flags) + 1; // past the code size
        if (flags >= 0 && pastSubBlocks(bytes, data) >= 0)
            return {};
        return QStringLiteral("GIF data ends before the picture's last rows");
    }
};

} // namespace

const pictureFormat& gifFormat()
{
    static const gifRules rules;
    return rules;
}
