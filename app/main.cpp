#include "commandLine.h"
#include "moxelFilterWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    moxelFilterWindow window;
    window.show();
    // Opened from the event loop, so the window is on screen first and any
    // box about the file has it as its parent.
    const QString picture = pictureFromCommandLine(QCoreApplication::arguments());
    if (!picture.isEmpty())
        QMetaObject::invokeMethod(
            &window, [&window, picture] { window.openFile(picture); }, Qt::QueuedConnection);
    return application.exec();
}
