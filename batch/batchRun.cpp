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
#include "workingMemory.h"

#include <QDir>

batchWork prepareBatch(const batchOptions& options, QIODevice& standardInput)
{
    const gatheredInputs inputs = gatherInputs(options.inputFiles, options.inputLists, standardInput);
    if (!inputs.problem.isEmpty())
        return { {}, inputs.problem };
    if (const std::optional<QString> problem = prepareOutputFolder(options.outputDirectory))
        return { {}, *problem };

    // Every task plans the whole list, so that each output name has the same
    // owner in all of them, then keeps its own share.
    const existingOutput existing = options.overwrite ? existingOutput::replace
        : options.skipExisting                        ? existingOutput::skip
                                                      : existingOutput::refuse;
    const std::vector<plannedFile> plan
        = planOutputs(inputs.files, QDir(options.outputDirectory), options.writeBmp, existing);
    return { takeShard(plan, options.shard), {} };
}

int runBatch(const batchWork& work, const batchOptions& options, progressReporter& reporter)
{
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

    const auto filterOne = [&](int index) {
        const plannedFile& file = *toFilter[index];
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
        reporter.started(file.input, pixels);
        QString damage;
        const std::optional<QString> failure = filterFile(file.input, file.output, options.parameters,
            options.overwrite, options.maxMegapixels, options.strict, &damage);
        reporter.finished(file.input, file.output, failure, damage);
    };
    runJobs(int(toFilter.size()), options.jobs, filterOne, [&] { reporter.tick(); });

    reporter.summary();
    return reporter.failedCount() > 0 ? 1 : 0;
}
