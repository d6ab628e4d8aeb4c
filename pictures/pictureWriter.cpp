// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureWriter.h"

#include "pictureFormats.h"
#include "pictureTraits.h"
#include "pngRowWriter.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>

namespace {

bool fail(QString* errorString, const QString& reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

QString tr(const char* text) { return QCoreApplication::translate("pictureWriter", text); }

// Our own PNG writer takes what it writes as Qt's does (a filtered result,
// at a quality Qt turns into a zlib level); anything else goes to Qt's.
bool writtenByRows(const QImage& picture, const writableFormat& format, int quality)
{
    return format.qtFormat == "png" && canWritePngRows() && picture.format() == QImage::Format_RGB888
        && quality >= 0 && quality <= 100 && picture.textKeys().isEmpty() && picture.offset().isNull();
}

// Qt's JPEG writer stores the resolution in whole dots per centimetre, in
// 16 bits: a larger one would be written wrapped round, a wrong one.
bool jpegHoldsResolutionOf(const QImage& picture)
{
    return qRound(std::max(picture.dotsPerMeterX(), picture.dotsPerMeterY()) / 100.0) <= 0xffff;
}

// What a format's writer leaves out of what `picture` carries, as notices;
// none when it keeps everything. A BMP has no room for a colour profile (a
// picture meant in sRGB looks the same without one); a JPEG none for a
// resolution beyond 65535 dots per centimetre.
QStringList leftOut(const QImage& picture, const writableFormat& format)
{
    QStringList notices;
    const QColorSpace space = picture.colorSpace();
    if (format.qtFormat == "bmp" && space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        notices << tr("saved without its colour profile: a BMP file has no room for one");
    if (format.qtFormat == "jpeg" && !jpegHoldsResolutionOf(picture))
        notices << tr("saved without its resolution: a JPEG file holds at most 65535 dots per centimetre");
    return notices;
}

// Writes `picture` into `file`; false with the reason when it failed.
bool encode(const QImage& picture, const writableFormat& format, int quality, QSaveFile& file,
            const std::function<void(double)>& progress, QString* reason, QString* notice)
{
    if (writtenByRows(picture, format, quality))
        // The zlib level Qt's PNG writer makes of a quality.
        return writePngRows(picture, file, (100 - quality) * 9 / 91, progress, reason, notice);
    *notice = leftOut(picture, format).join(QStringLiteral("; "));
    // Written at the resolution a picture that names none gets: a copy
    // with other metadata (and so its own pixels), in this rare case only.
    QImage atDefaultResolution;
    if (format.qtFormat == "jpeg" && !jpegHoldsResolutionOf(picture)) {
        atDefaultResolution = picture;
        atDefaultResolution.setDotsPerMeterX(defaultDotsPerMeter);
        atDefaultResolution.setDotsPerMeterY(defaultDotsPerMeter);
    }
    QImageWriter writer(&file, format.qtFormat);
    writer.setQuality(quality);
    if (writer.write(atDefaultResolution.isNull() ? picture : atDefaultResolution)) {
        if (progress)
            progress(1.0);
        return true;
    }
    *reason = writer.errorString();
    return false;
}

} // namespace

bool writePicture(const QImage& picture, const QString& fileName, QString* errorString, std::optional<int> quality,
                  const std::function<void(double)>& progress, QString* notice)
{
    if (notice)
        notice->clear();
    if (picture.isNull())
        return fail(errorString, tr("There is no picture to save."));
    const std::optional<writableFormat> format = writableFormatForName(fileName);
    if (!format) {
        QStringList offered;
        for (const writableFormat& candidate : writablePictureFormats())
            offered << QStringLiteral(".") + candidate.suffixes.join(QStringLiteral(", ."));
        const QString suffix = QFileInfo(fileName).suffix();
        const QString problem = suffix.isEmpty() ? tr("The name has no suffix to tell the file type.")
                                                 : tr("\"%1\" is not a file type this program writes.").arg(suffix);
        return fail(
            errorString, problem + QLatin1Char(' ') + tr("Use one of %1.").arg(offered.join(QStringLiteral(", "))));
    }

    if (const QString reason = unwritableSizeReason(picture.size(), *format); !reason.isEmpty())
        return fail(errorString, reason);

    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return fail(errorString, file.errorString());
    QString reason;
    QString leftOutNotice;
    if (!encode(picture, *format, quality.value_or(format->quality), file, progress, &reason, &leftOutNotice)) {
        if (file.error() == QFileDevice::NoError) {
            file.cancelWriting();
            return fail(errorString, reason);
        }
        // The file system refused the data (a full disk). QSaveFile words
        // why only when asked to commit, which it then refuses, discarding
        // the temporary file and leaving the old one as it was.
        file.commit();
        return fail(errorString, file.errorString());
    }
    if (!file.commit())
        return fail(errorString, file.errorString());
    if (notice)
        *notice = leftOutNotice;
    return true;
}
