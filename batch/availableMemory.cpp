// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "availableMemory.h"

#include "controlGroupMemory.h"

#include <QFile>
#include <QString>

#include <algorithm>

#ifdef Q_OS_WIN
#ifndef NOMINMAX // MinGW's C++ library defines it already
#define NOMINMAX // std::min and std::max, not the macros
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
QByteArray fileText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so the search below finds no line and ends in
    // 0.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "MemAvailable:   23456789 kB" in /proc/meminfo.
qint64 kernelAvailableBytes()
{
    for (const QByteArray& line : fileText(QStringLiteral("/proc/meminfo")).split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            // simplified() folds the run of blanks into one, which makes the number field 1:
            // 23456789 kB gives 24019751936 bytes.
            const QList<QByteArray> fields = line.simplified().split(' ');
            return fields.size() >= 2 ? fields[1].toLongLong() * 1024 : 0;
        }
    }
    return 0;
}
#endif

} // namespace

qint64 availableMemoryBytes()
{
#if defined(Q_OS_LINUX)
    const qint64 available = kernelAvailableBytes();
    // A kernel figure of 0 means unknown, and is returned as such without asking the control
    // groups.
    return available > 0 ? std::min(available, controlGroupRoomBytes()) : 0;
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status {};
    // Windows requires the structure's size to be set before the call, which fails without it.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullAvailPhys) : 0;
#elif defined(_SC_AVPHYS_PAGES)
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // sysconf() gives -1 for a value it cannot tell. The product is made in 64 bits because long
    // may have only 32.
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#else
    return 0;
#endif
}
