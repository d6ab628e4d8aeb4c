#pragma once

#include <QString>

#include <functional>
#include <optional>

// Writes `output` in one step: `write` is given a fresh temporary name beside
// it (".moxelfilter-<random>.<the output's suffix>", so that a writer picking
// the format from the name picks the same one) and returns whether it wrote
// the file there, saying why not in `reason`; that file is then renamed to `output`.
//
// The rename replaces the directory entry itself: a symbolic link at
// `output`, even one pointing nowhere, is replaced and its target never
// touched. Without `replace`, an output that has appeared meanwhile is left
// alone and reported. An interrupted run can leave at most the hidden
// temporary file, never a partial file under the output's name.
// Returns why nothing was written, or nothing on success.
std::optional<QString> writeOutput(
    const QString& output, bool replace, const std::function<bool(const QString& temporaryName, QString* reason)>& write);
