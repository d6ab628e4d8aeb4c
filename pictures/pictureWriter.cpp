// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureWriter.h"

#include "pictureFormats.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

namespace {

bool fail(QString* errorString, const QString& reason)
{
    if (errorString)
        *errorString = reason;
    return false;
}

QString tr(const char* text) { return QCoreApplication::translate("pictureWriter", text); }

} // namespace

bool writePicture(const QImage& picture, const QString& fileName, QString* errorString, std::optional<int> quality)
{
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
    QImageWriter writer(&file, format->qtFormat);
    writer.setQuality(quality.value_or(format->quality));
    if (!writer.write(picture)) {
        if (file.error() == QFileDevice::NoError) {
            file.cancelWriting();
            return fail(errorString, writer.errorString());
        }
        // The file system refused the data (a full disk). QSaveFile words
        // why only when asked to commit, which it then refuses, discarding
        // the temporary file and leaving the old one as it was.
        file.commit();
        return fail(errorString, file.errorString());
    }
    if (!file.commit())
        return fail(errorString, file.errorString());
    return true;
}
