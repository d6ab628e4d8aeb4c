// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commandLine.h"

#ifndef MOXEL_VERSION
// Has to be a string literal, whoever defines it: the --version text joins it to its neighbours at
// compile time.
#define MOXEL_VERSION "dev"
#endif

QString pictureFromCommandLine(const QStringList& arguments)
{
    bool optionsEnded = false;
    // Index 0 is the program's name; a list with nothing after it skips the loop and gives the
    // null string.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        // Only the first "--" is dropped. In `moxelfilter -- -- a.png` the second one is returned
        // as the name.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')))
            return argument;
    }
    return QString();
}

std::optional<QString> informationRequested(const QStringList& arguments)
{
    // The first match in order decides, so `--version --help` prints the version alone.
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        // Must end the search where pictureFromCommandLine starts taking names, or `moxelfilter --
        // --help` would print the help instead of opening that file.
        if (argument == QLatin1String("--"))
            break;
        if (argument == QLatin1String("--version"))
            return QStringLiteral("moxelfilter " MOXEL_VERSION "\n");
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return QStringLiteral("Usage: moxelfilter [OPTION]... [FILE]\n"
                                  "Opens the MoxelFilter window, which turns a photo into a flat-shaded picture\n"
                                  "with ink outlines; FILE, when named, is opened at start.\n"
                                  "\n"
                                  "  -h, --help      show this help and exit\n"
                                  "  --version       show the version and exit\n"
                                  "\n"
                                  "The options every Qt program takes (-platform, -style...) work too. A name\n"
                                  "after -- is a file even when it begins with a dash.\n");
    }
    return std::nullopt;
}
