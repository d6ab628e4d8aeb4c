// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <functional>

// What became of one output.
struct writeResult {
    enum class outcome { written, outputExists, failed };
    outcome what = outcome::failed;
    QString message; // for outputExists and failed: one line for the user
};

// Writes `output` in one step: `write` is given a fresh temporary name beside
// it (see temporaryOutputName) and returns whether it wrote the file there,
// saying why not in `reason`; that file is then renamed to `output`.
//
// The rename replaces the directory entry itself: a symbolic link at
// `output`, even one pointing nowhere, is replaced and its target never
// touched. Without `replace`, the rename is one that cannot replace: an
// output that has appeared meanwhile (another writer's) is left alone and
// reported as outputExists. An interrupted run can leave at most the hidden
// temporary file, never a partial file under the output's name.
writeResult writeOutput(
    const QString& output, bool replace, const std::function<bool(const QString& temporaryName, QString* reason)>& write);
