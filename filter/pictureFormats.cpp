#include "pictureFormats.h"

#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

QStringList readablePictureSuffixes()
{
    QStringList suffixes;
    // Qt's image plugins are keyed by the suffixes of their files ("jpg",
    // "jpeg", "tif", "tiff"), so the format names serve as suffixes.
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        suffixes << QString::fromLatin1(format).toLower();
    suffixes.sort();
    suffixes.removeDuplicates();
    return suffixes;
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
        { "png", QStringLiteral("PNG"), { QStringLiteral("png") }, pngQuality },
        { "jpeg", QStringLiteral("JPEG"), { QStringLiteral("jpg"), QStringLiteral("jpeg") }, 95 },
        { "bmp", QStringLiteral("BMP"), { QStringLiteral("bmp") }, -1 },
    };
    const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
    QList<writableFormat> formats;
    std::copy_if(offered.begin(), offered.end(), std::back_inserter(formats),
        [&](const writableFormat& format) { return writable.contains(format.qtFormat); });
    return formats;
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
