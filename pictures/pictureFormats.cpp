// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureFormats.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <QLocale>

#include <algorithm>
#include <limits>

QStringList readablePictureSuffixes()
{
    QStringList suffixes;
    // Qt's image plugins are keyed by the suffixes of their files ("jpg",
    // "jpeg", "tif", "tiff"), so the format names serve as suffixes.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes << QString::fromLatin1(format).toLower();
    // libheif's, read by our own reader (heifPicture.h).
    suffixes << QStringLiteral("heic") << QStringLiteral("heif") << QStringLiteral("avif");
    suffixes.sort();
    suffixes.removeDuplicates();
    return suffixes;
}

QList<QByteArray> readablePictureMimeTypes()
{
    QList<QByteArray> types = QImageReader::supportedMimeTypes();
    types << "image/heic" << "image/heif" << "image/avif";
    std::sort(types.begin(), types.end());
    types.erase(std::unique(types.begin(), types.end()), types.end());
    return types;
}

QString suffixPatterns(const QStringList& suffixes)
{
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        patterns << QStringLiteral("*.") + suffix.toLower();
        const QString upper = QStringLiteral("*.") + suffix.toUpper();
        if (upper != patterns.last())
            patterns << upper;
    }
    return patterns.join(QLatin1Char(' '));
}

QList<writableFormat> writablePictureFormats()
{
    // Lossless formats keep the flat colours and the black outlines exactly;
    // JPEG at 95 is offered for sharing, where small files matter more.
    const QList<writableFormat> offered = {
        { "png", QStringLiteral("PNG"), { QStringLiteral("png") }, pngQuality, 1000000 },
        { "jpeg", QStringLiteral("JPEG"), { QStringLiteral("jpg"), QStringLiteral("jpeg") }, 95, 65500 },
        { "bmp", QStringLiteral("BMP"), { QStringLiteral("bmp") }, -1, std::numeric_limits<qint32>::max() },
    };
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QList<writableFormat> formats;
    std::copy_if(offered.begin(), offered.end(), std::back_inserter(formats),
        [&](const writableFormat& format) { return writable.contains(format.qtFormat); });
    return formats;
}

QString unwritableSizeReason(QSize size, const writableFormat& format)
{
    const QString shape = QStringLiteral("%1 \u00d7 %2 pixels").arg(size.width()).arg(size.height());
    if (size.width() > format.largestSide || size.height() > format.largestSide) {
        const QString side = size.width() > format.largestSide ? QStringLiteral("wide") : QStringLiteral("tall");
        return QStringLiteral("The picture is too %1 to save as %2: %3 (%2 allows at most %4 pixels a side).")
            .arg(side, format.name, shape, QLocale(QLocale::English).toString(format.largestSide));
    }
    // A BMP file states its own length in a signed 32-bit field.
    const qint64 bmpBytes = 54 + (qint64(size.width()) * 24 + 31) / 32 * 4 * size.height();
    if (format.qtFormat == "bmp" && bmpBytes > std::numeric_limits<qint32>::max())
        return QStringLiteral("The picture is too large to save as BMP: %1 (a BMP file holds at most 2 GB).").arg(shape);
    return {};
}

std::optional<writableFormat> writableFormatForName(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix.isEmpty())
        return std::nullopt;
    for (const writableFormat& format : writablePictureFormats()) {
        if (format.suffixes.contains(suffix))
            return format;
    }
    return std::nullopt;
}
