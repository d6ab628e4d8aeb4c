// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ICO and CUR: Qt reads the first entry, whose embedded PNG or bitmap may be
// larger than the directory says (Qt's reader refuses an icon cut short).
// XBM: Qt's reader gives a picture cut short without a word.

#include "bmpFormat.h"
#include "headerBytes.h"
#include "pictureFormat.h"
#include "pngFormat.h"

namespace {

class iconRules : public pictureFormat {
protected:
    // An embedded PNG at its own size, or a bitmap whose directory side of
    // 0 means "as the bitmap's header says" (its height counts the mask
    // too, so half of it).
    std::optional<QSize> sizeFromHeader(QIODevice& file) const override
    {
        const QByteArray entry = readAt(file, 6, 16);
        if (entry.size() < 16)
            return std::nullopt;
        const qint64 offset = littleEndian(entry, 12, 4);
        const QByteArray start = readAt(file, offset, pngHeaderBytes);
        if (start.startsWith("\x89PNG")) {
            const std::optional<pngHeader> png = pngHeaderOf(start);
            return png ? std::optional<QSize>(png->size) : std::nullopt;
        }
        const int width = quint8(entry[0]), height = quint8(entry[1]);
        if (width > 0 && height > 0)
            return QSize(width, height);
        const std::optional<QSize> bitmap = bitmapInfoSize(file, offset);
        if (!bitmap)
            return std::nullopt;
        return QSize(width > 0 ? width : bitmap->width(), height > 0 ? height : bitmap->height() / 2);
    }
};

class xbmRules : public pictureFormat {
protected:
    // Fewer hexadecimal bytes follow the brace than the rows need.
    QString cutShortReason(QIODevice& file, QSize size) const override
    {
        const qint64 needed = qint64(size.width() + 7) / 8 * size.height();
        bufferedBytes bytes(file);
        qint64 at = 0;
        while (bytes.at(at) >= 0 && bytes.at(at) != '{')
            ++at;
        qint64 found = 0;
        for (int previous = 0, c = bytes.at(at); c >= 0 && found < needed; previous = c, c = bytes.at(++at))
            if (previous == '0' && (c == 'x' || c == 'X'))
                ++found;
        return found < needed ? QStringLiteral("XBM data ends before the picture's last rows") : QString();
    }
};

} // namespace

const pictureFormat& iconFormat()
{
    static const iconRules rules;
    return rules;
}

const pictureFormat& xbmFormat()
{
    static const xbmRules rules;
    return rules;
}
