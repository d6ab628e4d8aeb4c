// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windowCommands.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

// Finds a window's action by its exact text, triggers it with the answers to its modal windows
// prepared, and measures the exit code of a real event loop.
QAction* windowAction(const QWidget& window, const QString& text)
{
    for (QAction* candidate : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

std::unique_ptr<modalDriver> runCommand(const QWidget& window, const QString& actionText,
                                        QList<modalAnswer> answers)
{
    // Made before the trigger, which runs the command's directly connected slots before it
    // returns.
    auto driver = std::make_unique<modalDriver>(std::move(answers));
    if (QAction* command = windowAction(window, actionText))
        command->trigger();
    else
        QTest::qFail(qPrintable(QStringLiteral("no action ") + actionText), __FILE__, __LINE__);
    return driver;
}

int exitCodeAfter(const std::function<void()>& quitting)
{
    QApplication::setQuitOnLastWindowClosed(true);
    // Queued, so it runs once exec() has started; a quit requested before that would have no
    // effect.
    QTimer::singleShot(0, qApp, quitting);
    QTimer safetyNet;
    safetyNet.setSingleShot(true);
    QObject::connect(&safetyNet, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    safetyNet.start(60000);
    const int exitCode = QApplication::exec();
    safetyNet.stop();
    // Leaves the setting off whatever it was before the call.
    QApplication::setQuitOnLastWindowClosed(false);
    return exitCode;
}
