// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// Makes `folder` (and its parents) if missing and checks that a file can be
// made in it, by making one and removing it again: the only test that sees
// permissions, access lists and read-only disks alike. Done before any picture
// is read, so a run that could write nothing reads nothing.
// Returns the reason, in the system's words, when the folder cannot take files.
std::optional<QString> prepareOutputFolder(const QString& folder);
