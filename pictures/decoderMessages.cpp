// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoderMessages.h"

#include <atomic>

namespace {

thread_local decoderMessages* listening = nullptr;
std::atomic<QtMessageHandler> passOn { nullptr };

// libjpeg's warnings about the data of the scans; the others (libpng's about
// damaged text or colour-profile chunks) leave every pixel as it was.
bool saysDataIsDamaged(const QString& message)
{
    static const char* const starts[] = { "Corrupt JPEG data", "Premature end of JPEG file",
        "Invalid SOS parameters", "Inconsistent progression sequence" };
    for (const char* start : starts)
        if (message.startsWith(QLatin1String(start)))
            return true;
    return false;
}

} // namespace

void decoderMessages::note(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (listening && type == QtWarningMsg && saysDataIsDamaged(message)) {
        const QString reason = message.trimmed();
        if (!listening->damage_.contains(reason))
            listening->damage_ << reason;
    }
    if (const QtMessageHandler next = passOn.load())
        next(type, context, message);
}

decoderMessages::decoderMessages()
{
    // Installed for each reading, since another handler (a test's, the batch
    // tool's) may have been put in its place since the last one; whatever was
    // there is where messages go on to.
    const QtMessageHandler previous = qInstallMessageHandler(note);
    if (previous != note)
        passOn.store(previous);
    listening = this;
}

decoderMessages::~decoderMessages()
{
    listening = nullptr;
}
