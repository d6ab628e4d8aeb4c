// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "batchOptions.h"
#include "outputPlan.h"
#include "progressReporter.h"

#include <QIODevice>

#include <functional>
#include <vector>

// What one run, or one shard of a split batch, is to do, worked out before
// any picture is read.
struct batchWork {
    std::vector<plannedFile> files; // this shard's share of the plan, in the sorted input order
    QString problem; // when not empty, why nothing can be done (a usage-level failure)
    int leftoversRemoved = 0; // temporary files of killed runs removed from the output folder
};

// Reads the input lists (`standardInput` for "-"), makes the output folder
// and checks that files can be made in it, then plans every input's output
// name over the whole sorted input list from the paths alone, keeps this
// shard's share and looks at the disk for that share only. The first shard
// also clears the output folder of what killed runs left behind.
batchWork prepareBatch(const batchOptions& options, QIODevice& standardInput);

// Filters the files of `work`, `options.jobs` at a time, telling `reporter`
// as files start, advance and end. `interruption` is asked between pictures
// and between the bands of each; when it returns a non-zero exit code, no
// picture starts, those being filtered stop (nothing written), those being
// written are finished, and the summary says what was left undone.
// Returns the exit code: 0 when every file was written or skipped, 1 when any
// failed, the interruption's code when interrupted.
int runBatch(const batchWork& work, const batchOptions& options, progressReporter& reporter,
    const std::function<int()>& interruption = [] { return 0; });
