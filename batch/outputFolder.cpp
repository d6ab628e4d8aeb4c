// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "outputFolder.h"

#include "fileSystemPath.h"

#include <QDir>
#include <QTemporaryFile>

#include <system_error>

// Creates the missing folders, then opens a temporary file inside; the first step to fail supplies
// the message, and nullopt means both worked.
std::optional<QString> prepareOutputFolder(const QString& folder)
{
    std::error_code error;
    std::filesystem::create_directories(fileSystemPath(folder), error);
    if (error)
        return QStringLiteral("cannot make the folder %1: %2")
            .arg(QDir::toNativeSeparators(folder), QString::fromLocal8Bit(error.message()));

    // The X's become a unique name, so no existing file is touched, and the destructor removes the
    // probe on return.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".moxelfilter-batch-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write to %1: %2").arg(QDir::toNativeSeparators(folder), probe.errorString());
    return std::nullopt;
}
