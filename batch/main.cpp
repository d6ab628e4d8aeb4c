#include "batchOptions.h"
#include "batchRun.h"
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
    const batchCommand command = parseBatchArguments(QCoreApplication::arguments(), QThread::idealThreadCount());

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

    QFile standardInput;
    if (!standardInput.open(stdin, QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("moxelfilter-batch: cannot read standard input\n"));
        return usageErrorExitCode;
    }
    const batchWork work = prepareBatch(command.options, standardInput);
    if (!work.problem.isEmpty()) {
        print(stderr, QStringLiteral("moxelfilter-batch: ") + work.problem + QLatin1Char('\n'));
        return usageErrorExitCode;
    }

    const auto look = isTerminal(stderr) ? progressReporter::style::bar : progressReporter::style::lines;
    progressReporter reporter(stderr, look, int(work.files.size()), command.options.skipExisting);
    return runBatch(work, command.options, reporter);
}
