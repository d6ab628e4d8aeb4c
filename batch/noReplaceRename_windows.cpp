// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "noReplaceRename.h"

#include <QDir>

#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>

noReplaceRenameResult renameWithoutReplacing(const QString& from, const QString& to)
{
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the name is
    // taken, checked and done by the file system in one step.
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    if (MoveFileExW(source.c_str(), target.c_str(), 0))
        return { noReplaceRenameResult::outcome::renamed, {} };
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return { noReplaceRenameResult::outcome::targetExists, {} };
    return { noReplaceRenameResult::outcome::failed, qt_error_string(int(error)) };
}
