// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "temporaryOutputs.h"

#include "processRunning.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <filesystem>
#include <optional>
#include <system_error>

namespace {

const QLatin1String prefix(".moxelfilter-");

// Process ids repeat across machines, and across the containers of one
// machine when each has its own id namespace (Linux names it by a link in
// /proc; elsewhere there is none and the host name alone counts).
quint32 machineTag()
{
    static const quint32 tag = [] {
        std::error_code error;
        const std::filesystem::path space = std::filesystem::read_symlink("/proc/self/ns/pid", error);
        QByteArray identity = QSysInfo::machineHostName().toUtf8() + '\n';
        if (!error)
            identity += QByteArray::fromStdString(space.string());
        quint32 hash = 2166136261u; // FNV-1a: stable across runs and builds, unlike qHash
        for (const char byte : std::as_const(identity))
            hash = (hash ^ quint8(byte)) * 16777619u;
        return hash;
    }();
    return tag;
}

QString hex(quint64 value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

struct temporaryOwner {
    bool known = false; // older versions named no owner
    quint32 machine = 0;
    qint64 pid = 0;
};

// The owner of a temporary name, or nothing when the name is no temporary one.
std::optional<temporaryOwner> ownerOf(const QString& fileName)
{
    // "<tag>.<suffix>", maybe with the writer's own ".XXXXXX" after it.
    static const QRegularExpression form(QStringLiteral(
        "^\\.moxelfilter-([0-9a-f]{16}|[0-9a-f]{32})\\.[A-Za-z0-9]{1,8}(\\.[A-Za-z0-9]{6})?$"));
    const QRegularExpressionMatch match = form.match(fileName);
    if (!match.hasMatch())
        return std::nullopt;
    const QString tag = match.captured(1);
    if (tag.size() == 16)
        return temporaryOwner {};
    return temporaryOwner { true, tag.left(8).toUInt(nullptr, 16), qint64(tag.mid(8, 8).toUInt(nullptr, 16)) };
}

} // namespace

QString temporaryOutputName(const QFileInfo& output)
{
    const QString tag = hex(machineTag(), 8) + hex(quint64(QCoreApplication::applicationPid()), 8)
        + hex(QRandomGenerator::global()->generate64(), 16);
    return output.dir().filePath(prefix + tag + QLatin1Char('.') + output.suffix());
}

int removeLeftoverTemporaries(const QString& folder, const QDateTime& runStart)
{
    // The name filter is matched on the names the folder listing gives; only
    // the entries it lets through are looked at further.
    QDirIterator entries(folder, { prefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    int removed = 0;
    const QDateTime foreignBefore = runStart.addSecs(-std::chrono::seconds(foreignLeftoverAge).count());
    while (entries.hasNext()) {
        entries.next();
        const std::optional<temporaryOwner> owner = ownerOf(entries.fileName());
        if (!owner)
            continue;
        const QDateTime modified = entries.fileInfo().lastModified();
        const bool ours = owner->known && owner->machine == machineTag();
        const bool abandoned = ours
            ? modified < runStart && owner->pid != QCoreApplication::applicationPid() && !processRunning(owner->pid)
            : modified < foreignBefore;
        if (abandoned && QFile::remove(entries.filePath()))
            ++removed;
    }
    return removed;
}
