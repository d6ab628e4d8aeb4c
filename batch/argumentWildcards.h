// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// The file arguments as the user meant them. POSIX shells expand `*.jpg`
// before the program starts; cmd.exe and PowerShell hand it over as typed,
// so on Windows the program expands `*` and `?` in the last part of each
// name itself (backslashes, slashes and drive letters as typed), sorted by
// name. A pattern that matches nothing stays as it is, so that the run
// names it among the files that cannot be read.
QStringList expandArgumentWildcards(const QStringList& files);
