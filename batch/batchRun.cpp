#include "batchRun.h"

#include "availableMemory.h"
#include "fileJob.h"
#include "inputList.h"
#include "jobRunner.h"
#include "memoryBudget.h"
#include "messageRoute.h"
#include "outputFolder.h"
#include "pictureFile.h"
#include "shard.h"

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
        const qint64 claimed = claimedPixels(file.input);
        const qint64 pixels = claimed <= largestPixels ? claimed : 0;
        const memoryBudget::reservation memory(budget, pixels * peakBytesPerPixel);
        reporter.started(file.input, pixels);
        reporter.finished(file.input, file.output,
            filterFile(file.input, file.output, options.parameters, options.overwrite, options.maxMegapixels));
    };
    runJobs(int(toFilter.size()), options.jobs, filterOne, [&] { reporter.tick(); });

    reporter.summary();
    return reporter.failedCount() > 0 ? 1 : 0;
}
