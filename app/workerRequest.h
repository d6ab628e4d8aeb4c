// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "canvasView.h"
#include "filterParameters.h"

#include <QImage>
#include <QSize>
#include <QString>

// What the window asks of its filter worker, and how each request is
// answered. Every request takes the next ticket of one count that only
// grows, so tickets order the requests as the user made them, and the worker
// runs them in that order:
//
//   kind    asks for                      when a newer Open or change exists    answered by
//   open    a picture on screen           its first pass stops; the picture    a report (a refusal
//                                         waits and the newer one finishes it  at once, even if superseded)
//   change  new values on screen          skipped, or its pass stops           a report
//   save    a file of the picture opened  runs whole: supersedes nothing and   saved(), and a report
//           before it, with the values    is superseded by nothing             when the screen changed
//           of its moment
//
// A report answers its ticket and every request before it: the screen it
// describes is what they asked for, one after another. Only the newest
// request's report is sure to come.
struct workerRequest {
    enum kind { open, change, save };

    kind what = change;
    quint64 ticket = 0;
    filterParameters wanted;
    QSize canvas;      // open, change: the canvas's pixels, for a screen image ahead of the pass
    QString fileName;  // open: the file to read (empty when `picture` came read); save: the file to write
    QImage picture;    // open: a picture already read
    quint64 openTicket = 0;  // save: the Open whose picture it writes (0: none before it)
    canvasView view;         // open, change: how the canvas lays the picture, for that screen image

    // Opens and changes stop the pass of every request before them.
    bool supersedes() const { return what != save; }
};
