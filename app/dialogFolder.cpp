// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dialogFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dialogStartFolder(const QString& lastPictureFolder)
{
    if (!lastPictureFolder.isEmpty() && QFileInfo(lastPictureFolder).isDir())
        return QDir(lastPictureFolder).absolutePath();
    // Worked out afresh each time: the working directory may have changed.
    const QString images = QDir::current().absoluteFilePath(QStringLiteral("images"));
    if (QFileInfo(images).isDir())
        return images;
    for (const QString& pictures : QStandardPaths::standardLocations(QStandardPaths::PicturesLocation)) {
        if (QFileInfo(pictures).isDir())
            return pictures;
    }
    return QDir::homePath();
}
