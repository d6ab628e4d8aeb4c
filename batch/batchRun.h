#pragma once

#include "batchOptions.h"
#include "progressReporter.h"

// Filters every input of `options` into the output folder (made if missing),
// `options.jobs` files at a time, telling `reporter` as files start and end.
// Returns the exit code: 0 when every file was written, 1 when any failed.
int runBatch(const batchOptions& options, progressReporter& reporter);
