// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "messageRoute.h"

#include <QDir>
#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<progressReporter*> routedTo = nullptr;
// The file this thread reads now. A plain pointer to state that lives on the
// reading thread's stack: MinGW-w64 frees a thread's emulated thread-local
// storage before it runs thread_local destructors, so a thread_local QString
// corrupts the heap when a job thread ends.
thread_local readingFile* beingRead = nullptr;

} // namespace

void routeToReadingFile(const QString& message)
{
    progressReporter* reporter = routedTo.load();
    if (!reporter)
        return;
    readingFile* reading = beingRead;
    // The picture readers name their file themselves (decoderMessages).
    const QString source = reading ? QDir::toNativeSeparators(reading->input_) : QStringLiteral("moxelfilter-batch");
    const QString prefix = source + QStringLiteral(": ");
    const QString line = message.startsWith(prefix) ? message : prefix + message;
    if (reading) {
        if (reading->said_.contains(line))
            return;
        reading->said_ << line;
    }
    reporter->note(line);
}

namespace {

void routeMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg)
        routeToReadingFile(message);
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
    : input_(input)
    , previous_(beingRead)
{
    beingRead = this;
}

readingFile::~readingFile()
{
    beingRead = previous_;
}
