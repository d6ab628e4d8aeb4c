#include "specialFile.h"

// Windows has no pipes, sockets or devices among the files a user can pick
// in a folder, so there is nothing more precise to say.
QString specialFileReason(const QString&)
{
    return QStringLiteral("It is not a regular file, so not a picture file.");
}
