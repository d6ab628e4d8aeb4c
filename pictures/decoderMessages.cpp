// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "decoderMessages.h"

#include <QDir>
#include <QLoggingCategory>

#include <atomic>
#include <cstring>

namespace {

thread_local decoderMessages* listening = nullptr;
std::atomic<QtMessageHandler> passOn { nullptr };

// Qt's JPEG reader tells damage only as warnings of this category. Rules
// that silence it (QT_LOGGING_RULES, a qtlogging.ini) must not make a damaged
// picture pass for whole: its warnings are always made, and passed on to the
// log only when the rules wanted them.
constexpr char jpegCategory[] = "qt.gui.imageio.jpeg";
std::atomic<bool> jpegWarningsWanted { true };
std::atomic<QLoggingCategory::CategoryFilter> previousFilter { nullptr };

void keepJpegWarnings(QLoggingCategory* category)
{
    if (const QLoggingCategory::CategoryFilter previous = previousFilter.load())
        previous(category);
    if (std::strcmp(category->categoryName(), jpegCategory) == 0) {
        jpegWarningsWanted.store(category->isWarningEnabled());
        category->setEnabled(QtWarningMsg, true);
    }
}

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

void decoderMessages::noteDamage(const QString& reason)
{
    if (listening && !listening->damage_.contains(reason))
        listening->damage_ << reason;
}

void decoderMessages::note(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && saysDataIsDamaged(message))
        noteDamage(message.trimmed());
    // Qt's colour-profile parser says why it gave a profile up only here.
    if (listening && context.category && std::strcmp(context.category, "qt.gui.icc") == 0)
        listening->profileProblems_ << message.section(QStringLiteral(": "), -1).trimmed();
    // Said once a file: Qt's TIFF reader reads the first directory once to
    // count the pictures and again to read one, and a file read again from
    // its start (readWorkingPicture) says the same again.
    if (listening) {
        if (listening->said_.contains(message))
            return;
        listening->said_ << message;
    }
    const bool silenced = !jpegWarningsWanted.load() && context.category
        && std::strcmp(context.category, jpegCategory) == 0;
    if (const QtMessageHandler next = passOn.load(); next && !silenced)
        next(type, context, listening ? listening->prefix_ + message : message);
}

decoderMessages::decoderMessages(const QString& fileName)
    : prefix_(fileName.isEmpty() ? QString() : QDir::toNativeSeparators(fileName) + QStringLiteral(": "))
{
    // Installed for each reading, since another handler (a test's, the batch
    // tool's) may have been put in its place since the last one; whatever was
    // there is where messages go on to.
    static const bool filtered = [] {
        previousFilter.store(QLoggingCategory::installFilter(keepJpegWarnings));
        return true;
    }();
    Q_UNUSED(filtered);
    const QtMessageHandler previous = qInstallMessageHandler(note);
    if (previous != note)
        passOn.store(previous);
    listening = this;
}

decoderMessages::~decoderMessages()
{
    listening = nullptr;
}
