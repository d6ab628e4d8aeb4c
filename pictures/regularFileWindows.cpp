// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "regularFile.h"

#include <QFileInfo>

QString specialFileReason(const QString&)
{
    return QStringLiteral("It is not a regular file, so not a picture file.");
}

// Windows keeps named pipes out of the file system's folders, so a name seen
// to be a regular file stays one; opening it cannot block.
std::unique_ptr<QFile> openRegularFile(const QString& fileName, QString* reason)
{
    const QFileInfo info(fileName);
    QString why;
    if (info.isDir())
        why = QStringLiteral("It is a folder, not a picture file.");
    else if (info.exists() && !info.isFile())
        why = QStringLiteral("It is not a regular file, so not a picture file.");
    auto file = std::make_unique<QFile>(fileName);
    if (why.isEmpty() && !file->open(QIODevice::ReadOnly))
        why = file->errorString() + QLatin1Char('.');
    if (why.isEmpty())
        return file;
    if (reason)
        *reason = why;
    return nullptr;
}
