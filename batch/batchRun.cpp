#include "batchRun.h"

#include "availableMemory.h"
#include "fileJob.h"
#include "jobRunner.h"
#include "memoryBudget.h"
#include "messageRoute.h"
#include "outputPlan.h"
#include "pictureFile.h"

#include <QDir>

#include <vector>

namespace {

std::vector<plannedFile> unwritable(const QStringList& inputs, const QString& reason)
{
    std::vector<plannedFile> plan;
    for (const QString& input : inputs)
        plan.push_back({ input, {}, reason });
    return plan;
}

} // namespace

int runBatch(const batchOptions& options, progressReporter& reporter)
{
    const QDir outputDirectory(options.outputDirectory);
    const std::vector<plannedFile> plan = QDir().mkpath(options.outputDirectory)
        ? planOutputs(options.inputFiles, outputDirectory, options.writeBmp, options.overwrite)
        : unwritable(options.inputFiles, QStringLiteral("cannot make the folder %1").arg(options.outputDirectory));

    std::vector<const plannedFile*> toFilter;
    for (const plannedFile& file : plan) {
        if (file.refusal.isEmpty())
            toFilter.push_back(&file);
        else
            reporter.finished(file.input, file.output, file.refusal);
    }

    // However many jobs were asked for, pictures start only while their
    // memory fits in three quarters of what was free at the start.
    memoryBudget budget(availableMemoryBytes() / 4 * 3);
    const qint64 largestPixels = qint64(options.maxMegapixels) * 1000000;

    const auto filterOne = [&](int index) {
        const plannedFile& file = *toFilter[index];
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
