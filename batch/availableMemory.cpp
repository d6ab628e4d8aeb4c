#include "availableMemory.h"

#include <QFile>
#include <QString>

#include <algorithm>
#include <limits>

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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// "MemAvailable:   23456789 kB" in /proc/meminfo.
qint64 kernelAvailableBytes()
{
    for (const QByteArray& line : fileText(QStringLiteral("/proc/meminfo")).split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            return fields.size() >= 2 ? fields[1].toLongLong() * 1024 : 0;
        }
    }
    return 0;
}

// The room under the limit of the process's cgroup (version 2), or "no
// limit" when there is none or it cannot be read.
qint64 controlGroupRoomBytes()
{
    constexpr qint64 noLimit = std::numeric_limits<qint64>::max();
    QByteArray group;
    for (const QByteArray& line : fileText(QStringLiteral("/proc/self/cgroup")).split('\n'))
        if (line.startsWith("0::"))
            group = line.mid(3).trimmed();
    if (group.isEmpty())
        return noLimit;
    const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromLocal8Bit(group);
    bool limited = false, known = false;
    const qint64 limit = fileText(folder + QStringLiteral("/memory.max")).trimmed().toLongLong(&limited);
    const qint64 used = fileText(folder + QStringLiteral("/memory.current")).trimmed().toLongLong(&known);
    if (!limited || !known) // "max", or no such files
        return noLimit;
    return std::max<qint64>(limit - used, 0);
}
#endif

} // namespace

qint64 availableMemoryBytes()
{
#if defined(Q_OS_LINUX)
    const qint64 available = kernelAvailableBytes();
    return available > 0 ? std::min(available, controlGroupRoomBytes()) : 0;
#elif defined(Q_OS_WIN)
    MEMORYSTATUSEX status {};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? qint64(status.ullAvailPhys) : 0;
#elif defined(_SC_AVPHYS_PAGES)
    const long pages = sysconf(_SC_AVPHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#else
    return 0;
#endif
}
