// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <cstdio>

// Whether `stream` is an interactive terminal (and not a pipe or a file).
bool isTerminal(std::FILE* stream);

// The terminal's width in characters, or `fallback` when it cannot be told.
int terminalColumns(std::FILE* stream, int fallback = 80);

// Whether the terminal on `stream` moves the cursor and clears lines when it
// is sent ANSI escape codes; on a Windows console this first switches that
// on. False for a pipe or a file.
bool understandsEscapeCodes(std::FILE* stream);
