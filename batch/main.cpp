// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "argumentWildcards.h"
#include "batchOptions.h"
#include "batchRun.h"
#include "interruption.h"
#include "messageRoute.h"
#include "standardInput.h"
#include "terminal.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdio>

namespace {

void print(std::FILE* stream, const QString& text) { std::fputs(text.toLocal8Bit().constData(), stream); }

} // namespace

int main(int argc, char* argv[])
{
    // A core application only: no display, no platform plugin. It gives the
    // image readers their plugin paths and the arguments in Unicode.
    QCoreApplication application(argc, argv);
    // One job per core: reading and writing a picture run on one core while
    // the filter uses them all, so a second job fills the gaps. Measured with
    // bench/batch_jobs.sh on 2 cores, 8 photos of 12 megapixels: 2 jobs took
    // 0.6 of the time of 1, and 4 jobs 0.75 (more memory, no more cores).
    // The memory budget in runBatch keeps large pictures from piling up.
    batchCommand command = parseBatchArguments(QCoreApplication::arguments(), QThread::idealThreadCount());
    command.options.inputFiles = expandArgumentWildcards(command.options.inputFiles);

    switch (command.what) {
    case batchCommand::action::help:
        print(stdout, batchHelpText());
        return command.exitCode;
    case batchCommand::action::version:
        print(stdout, batchVersionText());
        return command.exitCode;
    case batchCommand::action::usageError:
        print(stderr, command.message + QLatin1Char('\n'));
        return command.exitCode;
    case batchCommand::action::run:
        break;
    }

    // From here on Ctrl+C and SIGTERM end the run with its summary, leaving
    // no partial output behind.
    catchInterruptions();
    const std::unique_ptr<QIODevice> standardInput = openStandardInput();
    if (!standardInput) {
        print(stderr, QStringLiteral("moxelfilter-batch: cannot read standard input\n"));
        return usageErrorExitCode;
    }
    const batchWork work = prepareBatch(command.options, *standardInput);
    if (!work.problem.isEmpty()) {
        print(stderr, QStringLiteral("moxelfilter-batch: ") + work.problem + QLatin1Char('\n'));
        return usageErrorExitCode;
    }

    // A terminal that cannot clear a line gets the plain lines a file gets.
    const auto look = isTerminal(stderr) && understandsEscapeCodes(stderr) ? progressReporter::style::bar
                                                                          : progressReporter::style::lines;
    progressReporter reporter(stderr, look, int(work.files.size()), command.options.skipExisting);
    const qtMessageRoute route(reporter);
    return runBatch(work, command.options, reporter, interruptionExitCode);
}
