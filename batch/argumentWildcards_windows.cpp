// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "argumentWildcards.h"

#include <QDir>

#include <algorithm>

namespace {

bool hasWildcard(const QString& name)
{
    return name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?'));
}

// "C:\pictures\*.jpg" -> folder "C:\pictures\", pattern "*.jpg"; "C:*.jpg" -> "C:", "*.jpg".
qsizetype patternStart(const QString& argument)
{
    // The later of the two separators counts, as both may occur in one path. lastIndexOf() gives
    // -1 for an absent one, so the maximum is negative only when neither is there.
    const qsizetype separator = std::max(argument.lastIndexOf(QLatin1Char('\\')), argument.lastIndexOf(QLatin1Char('/')));
    if (separator >= 0)
        return separator + 1;
    return argument.size() >= 2 && argument.at(1) == QLatin1Char(':') ? 2 : 0;
}

} // namespace

QStringList expandArgumentWildcards(const QStringList& files)
{
    QStringList expanded;
    for (const QString& argument : files) {
        const qsizetype start = patternStart(argument);
        // The folder keeps its separator or drive colon as typed, so a match can simply be
        // appended to it. For an empty folder "." is listed, but the names get no "./" in front.
        const QString folder = argument.left(start), pattern = argument.mid(start);
        // Only the last part is looked at: a `*` in a folder's name expands nothing.
        if (!hasWildcard(pattern)) {
            expanded << argument;
            continue;
        }
        // Windows names compare without regard to case, and so do its wildcards.
        const QStringList matches = QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                                        .entryList({ pattern }, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
        if (matches.isEmpty())
            expanded << argument;
        for (const QString& match : matches)
            expanded << folder + match;
    }
    return expanded;
}
