#include "batchOptions.h"
#include "batchRun.h"
#include "messageRoute.h"
#include "terminal.h"

#include <QCoreApplication>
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

    const auto look = isTerminal(stderr) ? progressReporter::style::bar : progressReporter::style::lines;
    progressReporter reporter(stderr, look, int(command.options.inputFiles.size()));
    const qtMessageRoute route(reporter);
    return runBatch(command.options, reporter);
}
