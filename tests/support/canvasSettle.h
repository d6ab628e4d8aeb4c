// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "moxelCanvas.h"

#include <QImage>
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
