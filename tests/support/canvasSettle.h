// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "moxelCanvas.h"

#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

// The canvas filters beside the window: these wait, running the event loop,
// until it has nothing pending (Open, pass, save). False after `timeout` ms.
inline bool settled(const moxelCanvas& canvas, int timeout = 60000)
{
    return QTest::qWaitFor([&] { return !canvas.isBusy(); }, timeout);
}

// Sets the picture and waits for its result to be on screen.
inline bool showPicture(moxelCanvas& canvas, const QImage& picture)
{
    canvas.setImage(picture);
    return settled(canvas);
}

// Lets the worker run for a random while before the next request, as a
// user's next move comes: not at all, for the events so far, a few
// milliseconds, or until nothing is pending. False when that last wait
// ran out.
inline bool pauseAtRandom(QRandomGenerator& random, const moxelCanvas& canvas)
{
    switch (random.bounded(4)) {
    case 1:
        QCoreApplication::processEvents();
        break;
    case 2:
        QTest::qWait(random.bounded(1, 15));
        break;
    case 3:
        return settled(canvas);
    default:
        break;
    }
    return true;
}
