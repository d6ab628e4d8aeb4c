// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIODevice>
#include <QString>
#include <QStringList>

// Every input of a run, in the one order all the tasks of a split batch agree on.
struct gatheredInputs {
    QStringList files; // sorted by the bytes of their UTF-8 text, each path once
    QString problem; // why a list could not be read; empty when all were
};

// The paths named on the command line together with those read from each of
// `lists` (one path per line, "-" reading `standardInput`). Empty lines are
// left out and a line's final carriage return is dropped, so lists written on
// Windows read the same.
//
// The order depends on nothing but the path texts: not on the order they were
// named in (a shell orders a glob by the user's locale) nor on the machine's
// locale. Tasks given the same inputs in any order thus number them alike.
gatheredInputs gatherInputs(const QStringList& named, const QStringList& lists, QIODevice& standardInput);

// Sorts `paths` by the bytes of their UTF-8 text (the order of LC_ALL=C sort)
// and drops repeats of the same text.
void sortInputs(QStringList& paths);
