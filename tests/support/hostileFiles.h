// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QProcess>
#include <QString>

#include <memory>

// Files a user or an upload can hand the program that are no pictures at all
// or lie about their size. The special files exist only where the system has
// them (not on Windows): the functions then return false and the test skips.

// Whether this system has named pipes, sockets and /dev/zero.
bool hasSpecialFiles();

// A named pipe at `path` and a child process that opens it for writing and
// then writes nothing, ever: a reader that opens it gets no data and no end
// of file. The writer is killed when the returned object goes.
class silentPipe {
public:
    explicit silentPipe(const QString& path);
    ~silentPipe();
    silentPipe(const silentPipe&) = delete;
    silentPipe& operator=(const silentPipe&) = delete;

    bool isValid() const { return valid_; }

private:
    bool valid_ = false;
    std::unique_ptr<QProcess> writer_;
};

// A listening Unix-domain socket at `path`; closed (the name stays) when the
// returned object goes.
class listeningSocket {
public:
    explicit listeningSocket(const QString& path);
    ~listeningSocket();
    listeningSocket(const listeningSocket&) = delete;
    listeningSocket& operator=(const listeningSocket&) = delete;

    bool isValid() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
};
