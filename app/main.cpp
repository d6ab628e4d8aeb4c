// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "commandLine.h"
#include "moxelFilterWindow.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    if (const std::optional<QString> information = informationRequested(arguments)) {
        std::fputs(information->toLocal8Bit().constData(), stdout);
        return 0;
    }

    QApplication application(argc, argv);
    moxelFilterWindow window;
    window.show();
    // Opened from the event loop, so the window is on screen first and any
    // box about the file has it as its parent.
    const QString picture = pictureFromCommandLine(QCoreApplication::arguments());
    if (!picture.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, picture] { window.openFile(picture); }, Qt::QueuedConnection);
    const int status = application.exec();
    // The window closes only once every Save is written; what may still run
    // is the reading of a picture nobody will see, and most readers (Qt's,
    // libheif's) cannot be stopped: a large picture would keep the process
    // for seconds after its window has gone.
    if (window.hasOnlyWorkToDiscard()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
