// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "hostileFiles.h"

#include <QFile>

#include <cstring>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

// Creates a named pipe and a Unix-domain socket, and ties the child process or descriptor behind
// each to the lifetime of a C++ object. The constructors report failure through isValid() alone,
// so a test checks that before it uses the path. On Windows they do nothing and the objects stay
// invalid.
bool hasSpecialFiles()
{
#ifdef Q_OS_WIN
    return false;
#else
    return true;
#endif
}

silentPipe::silentPipe(const QString& path)
{
#ifndef Q_OS_WIN
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
        return;
    // The shell blocks in opening the pipe until a reader comes, then sleeps
    // with it open: the reader waits for data that never arrives.
    writer_ = std::make_unique<QProcess>();
    // The path travels as $0, so it needs no quoting; exec puts sleep in the shell's own process,
    // so kill() reaches the holder of the pipe.
    writer_->start(
        QStringLiteral("/bin/sh"), { QStringLiteral("-c"), QStringLiteral("exec sleep 120 > \"$0\""), path });
    valid_ = writer_->waitForStarted(10000);
#else
    Q_UNUSED(path);
#endif
}

silentPipe::~silentPipe()
{
    if (writer_) {
        writer_->kill();
        writer_->waitForFinished(10000);
    }
}

listeningSocket::listeningSocket(const QString& path)
{
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // The >= leaves room for the terminating zero, which the zeroed address already holds.
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor_ < 0)
        return;
    if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::listen(descriptor_, 1) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
#else
    Q_UNUSED(path);
#endif
}

listeningSocket::~listeningSocket()
{
#ifndef Q_OS_WIN
    if (descriptor_ >= 0)
        ::close(descriptor_);
#endif
}
