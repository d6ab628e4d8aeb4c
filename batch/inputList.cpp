// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "inputList.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Merges the named paths and the contents of list files into one sorted list without repeats.
// gatherInputs collects everything first and sorts once at the end, so the source of a path leaves
// no trace in the order.
void appendLines(const QByteArray& content, QStringList& paths)
{
    for (QByteArray line : content.split('\n')) {
        // Done before the empty test, so a blank line ending in CR LF is dropped too:
        // "a\r\n\r\nb\n" gives a and b.
        if (line.endsWith('\r'))
            line.chop(1);
        // Lists are UTF-8 text on every system; the file-name encoding of a
        // Windows machine is its ANSI code page, which cannot hold most names.
        if (!line.isEmpty())
            paths << QString::fromUtf8(line);
    }
}

} // namespace

void sortInputs(QStringList& paths)
{
    // Comparing QStrings would order by UTF-16 units, which puts U+1F600 (D83D...) before U+FF21;
    // as UTF-8 bytes, EF sorts before F0.
    std::vector<std::pair<QByteArray, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString& path : std::as_const(paths))
        keyed.emplace_back(path.toUtf8(), path);
    std::sort(keyed.begin(), keyed.end());
    // std::unique removes only neighbours, so it relies on the sort: b, a, b becomes a, b, b and
    // then a, b.
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());
    paths.clear();
    for (auto& entry : keyed)
        paths << std::move(entry.second);
}

gatheredInputs gatherInputs(const QStringList& named, const QStringList& lists, QIODevice& standardInput)
{
    gatheredInputs gathered { named, {} };
    for (const QString& list : lists) {
        if (list == QLatin1String("-")) {
            appendLines(standardInput.readAll(), gathered.files);
            continue;
        }
        QFile file(list);
        if (!file.open(QIODevice::ReadOnly)) {
            gathered.problem
                = QStringLiteral("cannot read the list %1: %2").arg(QDir::toNativeSeparators(list), file.errorString());
            // The files gathered so far are still unsorted here, so callers check problem first.
            return gathered;
        }
        appendLines(file.readAll(), gathered.files);
        // readAll returns what it got before an error, so without this check a list cut short
        // would pass as complete.
        if (file.error() != QFileDevice::NoError) {
            gathered.problem
                = QStringLiteral("cannot read the list %1: %2").arg(QDir::toNativeSeparators(list), file.errorString());
            return gathered;
        }
    }
    sortInputs(gathered.files);
    return gathered;
}
