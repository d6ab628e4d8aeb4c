// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "tiffMessages.h"

#include <QString>
#include <QtGlobal>

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

// A pointer, not a list: MinGW-w64 frees a thread's emulated thread-local
// storage before it runs the thread_local destructors, so a thread_local
// with a destructor corrupts the heap as its thread ends (job threads, the
// window's worker). The list lives from the first reason heard on a thread
// to the next takeTiffDamage() there, which follows every read.
thread_local QStringList* damageHeard = nullptr;

void noteDamage(const QString& reason)
{
    if (!damageHeard)
        damageHeard = new QStringList;
    if (!damageHeard->contains(reason))
        *damageHeard << reason;
}

QString formatted(const char* module, const char* format, va_list arguments)
{
    std::array<char, 1024> text {};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    const QString message = QString::fromLocal8Bit(text.data()).trimmed();
    return module && *module ? QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), message) : message;
}

// Warnings that mean data was lost, as against those about tags libtiff
// does not know (camera makers' own), which cost no pixel.
bool saysDataIsLost(const QString& warning)
{
    for (const char* sign : { "error", "Premature", "corrupt", "Bogus", "Cannot" })
        if (warning.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

void warned(const char* module, const char* format, va_list arguments)
{
    const QString warning = formatted(module, format, arguments);
    if (saysDataIsLost(warning))
        noteDamage(warning);
    qWarning("%s", qUtf8Printable(warning));
}

void failed(const char* module, const char* format, va_list arguments)
{
    const QString error = formatted(module, format, arguments);
    noteDamage(error);
    qWarning("%s", qUtf8Printable(error));
}

} // namespace

void hearTiffMessages()
{
    static const bool installed = [] {
        TIFFSetWarningHandler(warned);
        TIFFSetErrorHandler(failed);
        return true;
    }();
    Q_UNUSED(installed);
}

QStringList takeTiffDamage()
{
    const std::unique_ptr<QStringList> heard(std::exchange(damageHeard, nullptr));
    return heard ? *heard : QStringList();
}
