// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureFile.h"

#include "decodedSize.h"
#include "decoderMessages.h"
#include "deepPngColourKey.h"
#include "regularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

namespace {

// Qt's reasons are phrases ("Unsupported image format"); ours are sentences.
QString asSentence(QString reason)
{
    if (reason.isEmpty())
        return QStringLiteral("The file cannot be read as a picture.");
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')))
        reason += QLatin1Char('.');
    return reason;
}

// Bytes of the picture as Qt would allocate it: rows padded to 4 bytes.
qint64 decodedBytes(QSize size, int bitsPerPixel)
{
    return (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4 * size.height();
}

QString tooLarge(QSize size, qint64 megapixels)
{
    return QStringLiteral("The picture is too large: %1 \u00d7 %2 pixels (at most %3 megapixels).")
        .arg(size.width())
        .arg(size.height())
        .arg(megapixels);
}

// The size `reader` will decode the picture on `device` to: what its header
// really means for the formats whose size() Qt takes from elsewhere, Qt's
// size() for the others.
QSize sizeToDecode(QIODevice& device, QImageReader& reader)
{
    if (const std::optional<QSize> size = decodedPictureSize(device))
        return *size;
    return reader.size();
}

// Why a picture of `size` in the format `reader` announces must not be read,
// or an empty string. Checked before decoding so that Qt never starts on a
// picture only to refuse it with a warning on the terminal.
QString sizeRefusal(QSize size, QImageReader& reader, int maxMegapixels)
{
    if (!size.isValid())
        return {};
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 qtLimitBytes = qint64(QImageReader::allocationLimit()) << 20;
    // Only pixels wider than 8 bytes (floating-point formats of other
    // plugins) can reach Qt's limit before the pixel limit.
    const qint64 qtLimitMegapixels = qtLimitBytes > 0 ? qtLimitBytes * 8 / std::max(bitsPerPixel, 1) / 1000000 : 0;
    const qint64 allowedMegapixels
        = qtLimitBytes > 0 ? std::min<qint64>(maxMegapixels, qtLimitMegapixels) : maxMegapixels;
    const bool tooManyPixels = !tooManyPixelsReason(size, maxMegapixels).isEmpty();
    const bool tooManyBytes = qtLimitBytes > 0 && decodedBytes(size, bitsPerPixel) > qtLimitBytes;
    if (!tooManyPixels && !tooManyBytes)
        return {};
    return tooLarge(size, allowedMegapixels);
}

} // namespace

QString tooManyPixelsReason(QSize size, int maxMegapixels)
{
    if (qint64(size.width()) * size.height() <= qint64(maxMegapixels) * 1000000)
        return {};
    return tooLarge(size, maxMegapixels);
}

QString notAPictureFileReason(const QString& fileName)
{
    const QFileInfo info(fileName); // follows links
    if (!info.exists()) {
        if (info.isSymLink())
            return QStringLiteral("It is a link to %1, which does not exist.").arg(info.symLinkTarget());
        return QStringLiteral("The file does not exist.");
    }
    if (info.isDir())
        return QStringLiteral("It is a folder, not a picture file.");
    // Qt tells only that it is "not a file"; the system tells the kind.
    if (!info.isFile())
        return specialFileReason(fileName);
    return {};
}

pictureReading readPictureFile(const QString& fileName, int maxMegapixels)
{
    // Process-wide setting; made once, so that readers on several threads
    // never write it at the same time.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(pictureAllocationLimitMB);
        return true;
    }();
    Q_UNUSED(limitSet);
    maxMegapixels = std::clamp(maxMegapixels, 1, defaultMaxMegapixels);
    pictureReading reading;
    const auto refuse = [&reading](const QString& reason) {
        reading.picture = QImage();
        reading.problem = reason;
        return reading;
    };

    // Looked at first for the clearer words ("It is a link to ..., which
    // does not exist"); the opened file is what counts.
    if (const QString reason = notAPictureFileReason(fileName); !reason.isEmpty())
        return refuse(reason);
    QString openProblem;
    const std::unique_ptr<QFile> file = openRegularFile(fileName, &openProblem);
    if (!file)
        return refuse(openProblem);

    QImageReader reader(file.get());
    reader.setAutoTransform(true);
    if (const QString reason = sizeRefusal(sizeToDecode(*file, reader), reader, maxMegapixels); !reason.isEmpty())
        return refuse(reason);

    const decoderMessages messages;
    QString readProblem;
    if (std::optional<QImage> keyed = readDeepPngWithColourKey(*file, &readProblem)) {
        reading.picture = std::move(*keyed);
    } else {
        reading.picture = reader.read();
        readProblem = reader.errorString();
    }
    if (reading.picture.isNull())
        return refuse(asSentence(readProblem));
    // For a reader that could not tell the size before decoding.
    if (const QString reason = tooManyPixelsReason(reading.picture.size(), maxMegapixels); !reason.isEmpty())
        return refuse(reason);
    reading.damage = messages.damage().join(QStringLiteral("; "));
    return reading;
}

QImage readPicture(const QString& fileName, QString* errorString, int maxMegapixels)
{
    pictureReading reading = readPictureFile(fileName, maxMegapixels);
    if (errorString && reading.picture.isNull())
        *errorString = reading.problem;
    return std::move(reading.picture);
}

QSize claimedSize(const QString& fileName)
{
    if (!notAPictureFileReason(fileName).isEmpty())
        return {};
    const std::unique_ptr<QFile> file = openRegularFile(fileName);
    if (!file)
        return {};
    QImageReader reader(file.get());
    return sizeToDecode(*file, reader);
}

qint64 claimedPixels(const QString& fileName)
{
    const QSize size = claimedSize(fileName);
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

void lookUpPicturePlugins()
{
    QImageReader::supportedImageFormats();
}
