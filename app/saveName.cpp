// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "saveName.h"

#include <QFileInfo>

namespace {

// The suffix after the last dot of the file's name, lower case; empty for a
// name without one, and for a name that is only a suffix (".hidden").
QString suffixOf(const QString& fileName)
{
    // Folders are cut off first, so a dot in a folder's name is not taken for the start of a
    // suffix.
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1).toLower() : QString();
}

bool isWrittenSuffix(const QString& suffix)
{
    return !suffix.isEmpty() && writableFormatForName(QStringLiteral("x.") + suffix).has_value();
}

} // namespace

QString proposedSaveName(const QString& pictureFile)
{
    const QString name = QFileInfo(pictureFile).fileName();
    if (name.isEmpty())
        return QStringLiteral("cartoon.png");
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    return stem + QStringLiteral("-cartoon.png");
}

QString nameToWrite(const QString& returned, const writableFormat& chosen, bool dialogAppendsChosenSuffix)
{
    if (returned.isEmpty())
        return returned;
    const QString suffix = suffixOf(returned);
    // With PNG chosen, "photo.jpg.png" has the suffix "png"; cutting it and its dot leaves
    // "photo.jpg", whose "jpg" is written and differs, so "photo.jpg" is returned.
    // "holiday.2024.png" stays whole, since "2024" is no written suffix.
    if (dialogAppendsChosenSuffix && chosen.suffixes.contains(suffix)) {
        const QString typed = returned.left(returned.size() - suffix.size() - 1);
        const QString typedSuffix = suffixOf(typed);
        if (isWrittenSuffix(typedSuffix) && typedSuffix != suffix)
            return typed;
    }
    if (!suffix.isEmpty())
        return returned;
    QString named = returned;
    // "cartoon." arrives here with an empty suffix; its dot is used again, giving "cartoon.png"
    // and not "cartoon..png".
    if (!named.endsWith(QLatin1Char('.')))
        named += QLatin1Char('.');
    return named + chosen.suffixes.first();
}

QString freeSaveName(const QDir& folder, const QString& proposed)
{
    const qsizetype dot = proposed.lastIndexOf(QLatin1Char('.'));
    const QString name = dot > 0 ? proposed.left(dot) : proposed;
    // Unlike in suffixOf(), the suffix keeps its dot, so a name without one gets just the number.
    const QString suffix = dot > 0 ? proposed.mid(dot) : QString();
    QString candidate = proposed;
    for (int number = 2; QFileInfo::exists(folder.filePath(candidate)); ++number)
        candidate = QStringLiteral("%1-%2%3").arg(name).arg(number).arg(suffix);
    return candidate;
}
