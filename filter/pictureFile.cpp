#include "pictureFile.h"
#include "specialFile.h"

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

// Why a picture of the size and format `reader` announces must not be read,
// or an empty string. Checked before decoding so that Qt never starts on a
// picture only to refuse it with a warning on the terminal.
QString sizeRefusal(QImageReader& reader, int maxMegapixels)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return {};
    const qint64 pixels = qint64(size.width()) * size.height();
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 qtLimitBytes = qint64(QImageReader::allocationLimit()) << 20;
    // Only pixels wider than 8 bytes (floating-point formats of other
    // plugins) can reach Qt's limit before the pixel limit.
    const qint64 qtLimitMegapixels = qtLimitBytes > 0 ? qtLimitBytes * 8 / std::max(bitsPerPixel, 1) / 1000000 : 0;
    const qint64 allowedMegapixels
        = qtLimitBytes > 0 ? std::min<qint64>(maxMegapixels, qtLimitMegapixels) : maxMegapixels;
    const bool tooManyPixels = pixels > qint64(maxMegapixels) * 1000000;
    const bool tooManyBytes = qtLimitBytes > 0 && decodedBytes(size, bitsPerPixel) > qtLimitBytes;
    if (!tooManyPixels && !tooManyBytes)
        return {};
    return QStringLiteral("The picture is too large: %1 \u00d7 %2 pixels (at most %3 megapixels).")
        .arg(size.width())
        .arg(size.height())
        .arg(allowedMegapixels);
}

} // namespace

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
    if (!info.isFile())
        return specialFileReason(fileName);
    return {};
}

QImage readPicture(const QString& fileName, QString* errorString, int maxMegapixels)
{
    // Process-wide setting; made once, so that readers on several threads
    // never write it at the same time.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(pictureAllocationLimitMB);
        return true;
    }();
    Q_UNUSED(limitSet);
    const auto refuse = [errorString](const QString& reason) {
        if (errorString)
            *errorString = reason;
        return QImage();
    };

    if (const QString reason = notAPictureFileReason(fileName); !reason.isEmpty())
        return refuse(reason);
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    if (const QString reason = sizeRefusal(reader, std::clamp(maxMegapixels, 1, defaultMaxMegapixels));
        !reason.isEmpty())
        return refuse(reason);
    QImage image = reader.read();
    if (image.isNull())
        return refuse(asSentence(reader.errorString()));
    return image;
}

qint64 claimedPixels(const QString& fileName)
{
    if (!notAPictureFileReason(fileName).isEmpty())
        return 0;
    const QSize size = QImageReader(fileName).size();
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}
