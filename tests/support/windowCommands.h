// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "modalDriver.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QWidget;

// The window's own action with this text (menu titles are not searched).
QAction* windowAction(const QWidget& window, const QString& text);

// Triggers the window's command with the answers prepared for the modal
// windows it opens; the driver holds what they showed. A missing command fails
// the test.
std::unique_ptr<modalDriver> runCommand(const QWidget& window, const QString& actionText,
                                        QList<modalAnswer> answers);

// Runs the application's event loop with `quitting` called from inside it,
// letting the last window's closing end it, and returns the code it ended
// with. 99 after a minute is only a safety net against a hang.
int exitCodeAfter(const std::function<void()>& quitting);
