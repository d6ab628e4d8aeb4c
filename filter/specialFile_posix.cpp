#include "specialFile.h"

#include <QFile>

#include <sys/stat.h>

// Qt tells only that the file is "not a file"; stat() tells what it is.
QString specialFileReason(const QString& fileName)
{
    struct stat status { };
    if (::stat(QFile::encodeName(fileName).constData(), &status) == 0) {
        if (S_ISFIFO(status.st_mode))
            return QStringLiteral("It is a named pipe, not a picture file.");
        if (S_ISSOCK(status.st_mode))
            return QStringLiteral("It is a socket, not a picture file.");
        if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
            return QStringLiteral("It is a device, not a picture file.");
    }
    return QStringLiteral("It is not a regular file, so not a picture file.");
}
