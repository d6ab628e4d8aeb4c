// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

#include <vector>

// What to do with an output that is already there.
enum class existingOutput {
    refuse, // the file fails: "exists (--overwrite replaces it)"
    replace, // --overwrite
    skip, // --skip-existing: nothing to do for this file
};

// Where one input's result goes, or why it gets none.
struct plannedFile {
    QString input;
    QString output; // OUTDIR/<name>.<suffix>
    QString refusal; // empty when the file may be filtered
    bool skipped = false; // its output exists and --skip-existing keeps it

    bool operator==(const plannedFile&) const = default;
};

// Whether something occupies `path`: a file, a folder, or a symbolic link,
// even one pointing nowhere (writing "to" that would create its target).
bool outputTaken(const QString& path);

// Names each input's output in `outputDirectory`, taking the inputs in the
// order given, from the path texts alone: no file is looked at, so every
// task of a split batch can plan a list of millions without a call to
// shared storage, and names each output alike. No two inputs get the same
// name: the first input to give a name ("<name>.<suffix>", <name> being its
// file name without its last extension) keeps it, and each later one gets
// "<name>-<its own extension>.<suffix>" (IMG_0042.HEIC and IMG_0042.JPG give
// IMG_0042.png and IMG_0042-JPG.png) or, where that does not tell them apart
// or is taken, "<name>-2.<suffix>", "<name>-3.<suffix>"... Names that differ
// only in case count as one where the file system does not tell them apart.
std::vector<plannedFile> planOutputs(const QStringList& inputs, const QDir& outputDirectory, const QString& suffix);

// Looks at the disk for `share`, one task's part of the plan, and for nothing
// else: an output that would write over an input file (compared by canonical
// path, so links to folders and "dir/../dir" are seen through) is refused; one
// that is already there is refused, replaced or skipped as `existing` says.
// `allInputs` are every input of the batch; only those named like an output
// of the share are looked at, since only they can be that output.
void checkOutputsOnDisk(std::vector<plannedFile>& share, const QStringList& allInputs, existingOutput existing);
