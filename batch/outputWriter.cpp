// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "outputWriter.h"

#include "fileSystemPath.h"
#include "noReplaceRename.h"
#include "temporaryOutputs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <system_error>

writeResult writeOutput(
    const QString& output, bool replace, const std::function<bool(const QString& temporaryName, QString* reason)>& write)
{
    const QString temporary = temporaryOutputName(QFileInfo(output));
    const QString shownOutput = QDir::toNativeSeparators(output);
    QString reason;
    if (!write(temporary, &reason)) {
        QFile::remove(temporary);
        return { writeResult::outcome::failed,
            reason.isEmpty() ? QStringLiteral("cannot write %1").arg(shownOutput)
                             : QStringLiteral("cannot write %1: %2").arg(shownOutput, reason) };
    }
    if (!replace) {
        // The plan checked this before any work started; another program may
        // have made the file since, and may be making it right now.
        const noReplaceRenameResult renamed = renameWithoutReplacing(temporary, output);
        if (renamed.what == noReplaceRenameResult::outcome::renamed)
            return { writeResult::outcome::written, {} };
        QFile::remove(temporary);
        if (renamed.what == noReplaceRenameResult::outcome::targetExists)
            return { writeResult::outcome::outputExists,
                QStringLiteral("%1 exists (--overwrite replaces it)").arg(shownOutput) };
        return { writeResult::outcome::failed, QStringLiteral("cannot write %1: %2").arg(shownOutput, renamed.reason) };
    }
    // Unlike QSaveFile, which writes to the target of a link at its name,
    // rename() replaces whatever entry has the name, links included.
    std::error_code error;
    std::filesystem::rename(fileSystemPath(temporary), fileSystemPath(output), error);
    if (error) {
        QFile::remove(temporary);
        return { writeResult::outcome::failed,
            QStringLiteral("cannot write %1: %2").arg(shownOutput, QString::fromLocal8Bit(error.message())) };
    }
    return { writeResult::outcome::written, {} };
}
