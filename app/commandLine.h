// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The picture to open at start: the first argument after the program's name
// that is not an option (QApplication has already taken out the options it
// knows), so `moxelfilter photo.jpg` and a file manager's `moxelfilter %f`
// both open it. Everything after "--" counts as a name, for files whose names
// begin with a dash. Empty when no picture is named.
QString pictureFromCommandLine(const QStringList& arguments);

// What `moxelfilter --help` (or -h) and `moxelfilter --version` print. These
// are answered from the raw arguments before the application object exists,
// so they work without a display. Empty when the window is to start.
std::optional<QString> informationRequested(const QStringList& arguments);
