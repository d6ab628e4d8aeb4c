#include "messageRoute.h"

#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<progressReporter*> routedTo = nullptr;
thread_local QString fileBeingRead;
thread_local QStringList saidAboutThisFile; // a file is read twice: its size first

void routeMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    progressReporter* reporter = routedTo.load();
    if (!reporter || type == QtDebugMsg)
        return;
    if (!fileBeingRead.isEmpty()) {
        if (saidAboutThisFile.contains(message))
            return;
        saidAboutThisFile << message;
    }
    const QString source = fileBeingRead.isEmpty() ? QStringLiteral("moxelfilter-batch") : fileBeingRead;
    reporter->note(source + QStringLiteral(": ") + message);
}

} // namespace

qtMessageRoute::qtMessageRoute(progressReporter& reporter)
{
    progressReporter* none = nullptr;
    if (!routedTo.compare_exchange_strong(none, &reporter))
        throw std::logic_error("qtMessageRoute: only one at a time");
    previousHandler_ = qInstallMessageHandler(routeMessage);
}

qtMessageRoute::~qtMessageRoute()
{
    qInstallMessageHandler(previousHandler_);
    routedTo = nullptr;
}

readingFile::readingFile(const QString& input)
    : previous_(fileBeingRead)
{
    fileBeingRead = input;
    saidAboutThisFile.clear();
}

readingFile::~readingFile()
{
    fileBeingRead = previous_;
    saidAboutThisFile.clear();
}
