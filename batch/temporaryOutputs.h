// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <chrono>

// A fresh hidden name beside `output` for its result to be written under
// before it is renamed into place:
//   .moxelfilter-<machine><pid><random>.<the output's suffix>
// in hex: 8 digits naming this machine (its host name and, on Linux, its
// process-id namespace), 8 the process id, 16 random ones. The suffix is the
// output's, so that a writer picking the format from the name picks the same
// one. The machine and process let a later run tell a file that a killed run
// left from one that a running one is writing.
QString temporaryOutputName(const QFileInfo& output);

// How long a temporary file of another machine must have been left untouched
// before a run starts for that run to take it for a leftover: a writer renames
// its file as soon as it is complete, so only a stopped one leaves it longer.
constexpr std::chrono::minutes foreignLeftoverAge { 15 };

// Removes from `folder` the temporary files (see temporaryOutputName, and
// what the writer makes of them on the way: "<name>.XXXXXX") that a run
// killed before it renamed them left behind, older than `runStart`: those of
// this machine whose process no longer runs, and those of other machines (or
// of older versions, which named no owner) untouched for foreignLeftoverAge
// before `runStart`. Reads the folder's names once and looks closer only at
// the temporary ones. Returns how many it removed.
int removeLeftoverTemporaries(const QString& folder, const QDateTime& runStart);
