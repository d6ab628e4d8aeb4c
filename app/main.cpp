#include "moxelFilterWindow.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    moxelFilterWindow window;
    window.show();
    return application.exec();
}
