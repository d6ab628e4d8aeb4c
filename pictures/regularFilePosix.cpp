// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "regularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Mode 0 matches none of these tests and falls through to the general sentence; specialFileReason
// relies on that when stat fails.
QString kindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("It is a folder, not a picture file.");
    if (S_ISFIFO(mode))
        return QStringLiteral("It is a named pipe, not a picture file.");
    if (S_ISSOCK(mode))
        return QStringLiteral("It is a socket, not a picture file.");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("It is a device, not a picture file.");
    return QStringLiteral("It is not a regular file, so not a picture file.");
}

// Lets each failure in openRegularFile fill the optional `reason` and return null in one
// statement; on success `reason` is left untouched.
std::unique_ptr<QFile> refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return nullptr;
}

// strerror gives text in the locale's encoding and without a full stop, so ENOENT becomes "No such
// file or directory." in an English locale.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)) + QLatin1Char('.');
}

} // namespace

QString specialFileReason(const QString& fileName)
{
    struct stat status { };
    // stat follows links and opens nothing, so a link to a pipe is named as a pipe without waiting
    // for a writer.
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0)
        return kindReason(0);
    return kindReason(status.st_mode);
}

std::unique_ptr<QFile> openRegularFile(const QString& fileName, QString* reason)
{
    // Without O_NONBLOCK, opening a pipe waits until something opens its
    // other end; with it, the open returns at once and fstat tells the kind.
    const int descriptor = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return refuse(reason, systemReason(errno));
    struct stat status { };
    if (::fstat(descriptor, &status) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(descriptor);
        return refuse(reason, systemReason(error));
    }
    // A folder opens for reading without an error, so it is turned away here rather than by the
    // open above.
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return refuse(reason, kindReason(status.st_mode));
    }
    auto file = std::make_unique<QFile>();
    // Once this succeeds the QFile owns the descriptor and closes it; opened this way, it has no
    // fileName().
    if (!file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refuse(reason, file->errorString());
    }
    return file;
}
