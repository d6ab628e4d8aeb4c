// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

// While it lives, collects every warning Qt reports and everything any
// library writes straight to the standard error stream (libpng and libjpeg
// do; caught only where there are POSIX descriptors), instead of letting them
// through. A test then checks that a step was silent, or keeps an expected
// complaint out of the log. One at a time.
class warningWatch {
public:
    warningWatch();
    ~warningWatch();
    warningWatch(const warningWatch&) = delete;
    warningWatch& operator=(const warningWatch&) = delete;

    // What was reported since the watch began or since the last call.
    QString take();

private:
    QtMessageHandler previousHandler_;
    int savedStderr_ = -1;
    int captureFile_ = -1;
};
