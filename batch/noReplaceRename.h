// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// What became of a rename that may not replace anything.
struct noReplaceRenameResult {
    enum class outcome { renamed, targetExists, failed };
    outcome what = outcome::failed;
    QString reason; // for `failed`: why, in the system's words
};

// Renames `from` to `to` unless something (a file, a folder, a link even to
// nowhere) already has the name `to`, in one step no other writer can come
// between: of two programs racing for one name, one gets it and the other is
// told it exists; neither ever replaces the other's file.
noReplaceRenameResult renameWithoutReplacing(const QString& from, const QString& to);

// The fallback where the system has no such rename (a hard link made under
// the new name, then the old name removed), on its own for the tests. POSIX only.
noReplaceRenameResult renameByLinking(const QString& from, const QString& to);
