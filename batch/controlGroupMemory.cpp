// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "controlGroupMemory.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

QByteArray fileText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The smallest room under `limitFile` less `usageFile` in `group` and in
// each folder above it, up to and including `root`.
qint64 roomUpTheTree(const QString& root, const QString& group, const char* limitFile, const char* usageFile)
{
    qint64 room = noControlGroupLimit;
    // "/a/b/c" relative to the root; ".." cannot appear in what the kernel writes.
    QString relative = QDir::cleanPath(group);
    while (true) {
        const QString folder = root + (relative == QLatin1String("/") ? QString() : relative);
        bool limited = false;
        const qint64 limit = fileText(folder + QLatin1Char('/') + QLatin1String(limitFile)).toLongLong(&limited);
        if (limited) { // "max" (version 2) is no limit
            bool known = false;
            const qint64 used = fileText(folder + QLatin1Char('/') + QLatin1String(usageFile)).toLongLong(&known);
            room = std::min(room, std::max<qint64>(limit - (known ? used : 0), 0));
        }
        if (relative == QLatin1String("/") || relative.isEmpty())
            break;
        relative = relative.left(std::max<qsizetype>(relative.lastIndexOf(QLatin1Char('/')), 1));
    }
    return room;
}

} // namespace

qint64 controlGroupRoomBytes(const QString& membershipFile, const QString& mountRoot)
{
    qint64 room = noControlGroupLimit;
    // Lines "0::/path" (version 2) and "N:controller,...:/path" (version 1);
    // a hybrid system has both.
    for (const QByteArray& line : fileText(membershipFile).split('\n')) {
        const qsizetype first = line.indexOf(':'), second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QByteArray controllers = line.mid(first + 1, second - first - 1);
        const QString group = QString::fromLocal8Bit(line.mid(second + 1));
        if (!group.startsWith(QLatin1Char('/')))
            continue;
        if (line.startsWith("0::"))
            room = std::min(room, roomUpTheTree(mountRoot, group, "memory.max", "memory.current"));
        else if (controllers.split(',').contains("memory"))
            room = std::min(room,
                roomUpTheTree(mountRoot + QStringLiteral("/memory"), group, "memory.limit_in_bytes",
                    "memory.usage_in_bytes"));
    }
    return room;
}
