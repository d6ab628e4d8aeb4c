// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"
#include "shard.h"
#include "pictureFile.h"

#include <QString>
#include <QStringList>

#include <optional>

// What one run of moxelfilter-batch was asked to do.
struct batchOptions {
    filterParameters parameters; // the window's start values unless given
    QString format = QStringLiteral("png"); // --format: png, bmp or jpg, also the outputs' suffix
    std::optional<int> quality; // --quality, JPEG only; the window's own (95) when not given
    int jobs = 1; // files filtered at once
    bool overwrite = false; // replace existing outputs (never inputs)
    bool skipExisting = false; // leave existing outputs as they are and count them as skipped
    bool strict = false; // a damaged picture is a failure, not filtered as far as it could be read
    int maxMegapixels = defaultMaxMegapixels; // larger pictures are refused unread
    QString outputDirectory; // -o
    QStringList inputFiles; // in command-line order
    QStringList inputLists; // --files-from, in command-line order; "-" is standard input
    shardChoice shard; // --shard K/N: this task's share of the inputs

    bool operator==(const batchOptions&) const = default;
};

// The command line, read: run the batch, print help or the version, or refuse.
struct batchCommand {
    enum class action { run, help, version, usageError };
    action what = action::run;
    batchOptions options; // meaningful for action::run
    QString message; // for action::usageError: one line naming the option and its allowed values
    int exitCode = 0; // what the program ends with when it does not run (2 for a usage error)
};

constexpr int usageErrorExitCode = 2;

// Reads the arguments as main() receives them (program name first). Pure: no
// file is touched, so a usage error is found before anything is processed.
// `defaultJobs` is used when --jobs is not given.
batchCommand parseBatchArguments(const QStringList& arguments, int defaultJobs);

QString batchHelpText();
QString batchVersionText();
