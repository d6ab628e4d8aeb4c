#pragma once

#include "batchOptions.h"
#include "outputPlan.h"
#include "progressReporter.h"

#include <QIODevice>

#include <vector>

// What one run, or one shard of a split batch, is to do, worked out before
// any picture is read.
struct batchWork {
    std::vector<plannedFile> files; // this shard's share of the plan, in the sorted input order
    QString problem; // when not empty, why nothing can be done (a usage-level failure)
};

// Reads the input lists (`standardInput` for "-"), makes the output folder
// and checks that files can be made in it, then plans every input's output
// over the whole sorted input list and keeps this shard's share.
batchWork prepareBatch(const batchOptions& options, QIODevice& standardInput);

// Filters the files of `work`, `options.jobs` at a time, telling `reporter`
// as files start and end. Returns the exit code: 0 when every file was
// written or skipped, 1 when any failed.
int runBatch(const batchWork& work, const batchOptions& options, progressReporter& reporter);
