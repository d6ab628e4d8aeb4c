// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIODevice>

#include <memory>

// Standard input, as the batch tool reads a list of files from it
// (--files-from -), open for reading; null when it cannot be read. A read
// waiting for a terminal (console) or a pipe ends as soon as Ctrl+C or
// SIGTERM (on Windows Ctrl+C or Ctrl+Break) is noted (interruption.h), as if
// the list ended there: the interruption's handler lets reads go on, so the
// first Ctrl+C would otherwise do nothing until the list was closed.
std::unique_ptr<QIODevice> openStandardInput();
