// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "batchRun.h"

#include "availableMemory.h"
#include "fileJob.h"
#include "imageBridge.h"
#include "inputList.h"
#include "jobRunner.h"
#include "memoryBudget.h"
#include "messageRoute.h"
#include "outputFolder.h"
#include "pictureFile.h"
#include "shard.h"
#include "temporaryOutputs.h"
#include "workingMemory.h"

#include <QDateTime>
#include <QDir>

batchWork prepareBatch(const batchOptions& options, QIODevice& standardInput)
{
    const QDateTime start = QDateTime::currentDateTimeUtc();
    const gatheredInputs inputs = gatherInputs(options.inputFiles, options.inputLists, standardInput);
    if (!inputs.problem.isEmpty())
        return { {}, inputs.problem };
    if (const std::optional<QString> problem = prepareOutputFolder(options.outputDirectory))
        return { {}, *problem };

    // Every task names the outputs of the whole list, so that each output name
    // has the same owner in all of them, then keeps its own share: only that
    // share is looked up on disk.
    const existingOutput existing = options.overwrite ? existingOutput::replace
        : options.skipExisting                        ? existingOutput::skip
                                                      : existingOutput::refuse;
    std::vector<plannedFile> share
        = takeShard(planOutputs(inputs.files, QDir(options.outputDirectory), options.format), options.shard);
    checkOutputsOnDisk(share, inputs.files, existing);
    // One task of a split batch is enough to clear the folder.
    const int removed = options.shard.index == 0 ? removeLeftoverTemporaries(options.outputDirectory, start) : 0;
    return { std::move(share), {}, removed };
}

int runBatch(const batchWork& work, const batchOptions& options, progressReporter& reporter,
    const std::function<int()>& interruption)
{
    if (work.leftoversRemoved > 0)
        reporter.note(QStringLiteral("removed %1 temporary file(s) that a stopped run left in %2")
                .arg(work.leftoversRemoved)
                .arg(QDir::toNativeSeparators(options.outputDirectory)));
    std::vector<const plannedFile*> toFilter;
    for (const plannedFile& file : work.files) {
        if (!file.refusal.isEmpty())
            reporter.finished(file.input, file.output, file.refusal);
        else if (file.skipped)
            reporter.skipped(file.input, file.output);
        else
            toFilter.push_back(&file);
    }

    // However many jobs were asked for, pictures start only while their
    // memory fits in three quarters of what was free at the start.
    memoryBudget budget(availableMemoryBytes() / 4 * 3);
    const qint64 largestPixels = qint64(options.maxMegapixels) * 1000000;
    const fileJobSettings settings { options.parameters,
        options.overwrite ? existingOutput::replace
            : options.skipExisting ? existingOutput::skip
                                   : existingOutput::refuse,
        options.maxMegapixels, options.quality, options.strict };
    const auto interrupted = [&] { return interruption() != 0; };

    const auto filterOne = [&](int index) {
        const plannedFile& file = *toFilter[index];
        if (interrupted())
            return; // left undone
        // A long run reaches a file hours after planning; another run over the
        // same list may have written it meanwhile.
        if (options.skipExisting && outputTaken(file.output)) {
            reporter.skipped(file.input, file.output);
            return;
        }
        const readingFile reading(file.input);
        // A picture over the limit is refused unread: it needs no memory
        // and takes no time.
        const QSize claimed = claimedSize(file.input);
        const qint64 claimedPixels = claimed.isValid() ? qint64(claimed.width()) * claimed.height() : 0;
        const qint64 pixels = claimedPixels <= largestPixels ? claimedPixels : 0;
        // The working buffers are as wide as the picture rounded up to 4
        // columns (four times its pixels for a picture one pixel wide), and a
        // picture a few rows tall needs more for its rows than for its buffers.
        const cv::Size working(workingWidth(claimed.width()), claimed.height());
        const qint64 bytes = pixels > 0 ? qint64(working.area()) * peakBytesPerPixel + bandRowBytes(working) : 0;
        const memoryBudget::reservation memory(budget, bytes);
        if (interrupted())
            return;
        reporter.started(file.input, pixels);
        passControl control;
        control.stopRequested = interrupted;
        control.progress = [&](double fraction) { reporter.advanced(file.input, fraction); };
        const fileOutcome outcome = filterPicture(file.input, file.output, settings, control);
        switch (outcome.what) {
        case fileOutcome::kind::written:
            reporter.finished(file.input, file.output, std::nullopt, outcome.damage, outcome.note);
            break;
        case fileOutcome::kind::failed:
            reporter.finished(file.input, file.output, outcome.reason);
            break;
        case fileOutcome::kind::skipped:
            reporter.skipped(file.input, file.output);
            break;
        case fileOutcome::kind::stopped:
            reporter.abandoned(file.input);
            break;
        }
    };
    if (!toFilter.empty())
        lookUpPicturePlugins(); // here, not on a job thread
    runJobs(int(toFilter.size()), options.jobs, filterOne, [&] { reporter.tick(); });

    const int interruptedBy = interruption();
    reporter.summary(interruptedBy != 0);
    if (interruptedBy != 0)
        return interruptedBy;
    return reporter.failedCount() > 0 ? 1 : 0;
}
