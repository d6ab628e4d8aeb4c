#include "batchRun.h"

#include "fileJob.h"
#include "inputList.h"
#include "jobRunner.h"
#include "outputFolder.h"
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

    const auto filterOne = [&](int index) {
        const plannedFile& file = *toFilter[index];
        // A long run reaches a file hours after planning; another run over the
        // same list may have written it meanwhile.
        if (options.skipExisting && outputTaken(file.output)) {
            reporter.skipped(file.input, file.output);
            return;
        }
        reporter.started(file.input);
        reporter.finished(
            file.input, file.output, filterFile(file.input, file.output, options.parameters, options.overwrite));
    };
    runJobs(int(toFilter.size()), options.jobs, filterOne, [&] { reporter.tick(); });

    reporter.summary();
    return reporter.failedCount() > 0 ? 1 : 0;
}
