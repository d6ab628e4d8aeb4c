// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "warningWatch.h"

#include <cstdio>
#include <stdexcept>

// Catching what libraries write straight to the standard error stream takes
// POSIX descriptors; elsewhere only Qt's own messages are collected.
#ifndef Q_OS_WIN
#include <stdlib.h>
#include <unistd.h>
#define MOXEL_CAPTURES_STDERR 1
#endif

namespace {

QString* qtMessages = nullptr;

// A handler chained after this one (the readers' decoderMessages) may still
// call it once its watch has ended: nothing is collected then.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (qtMessages && type != QtDebugMsg && type != QtInfoMsg)
        *qtMessages += message + QLatin1Char('\n');
}

} // namespace

warningWatch::warningWatch()
{
    if (qtMessages)
        throw std::logic_error("warningWatch: only one at a time");
    qtMessages = new QString;
    previousHandler_ = qInstallMessageHandler(collectWarnings);

#ifdef MOXEL_CAPTURES_STDERR
    char name[] = "/tmp/warningWatch-XXXXXX";
    captureFile_ = mkstemp(name);
    if (captureFile_ < 0)
        throw std::runtime_error("warningWatch: no temporary file");
    unlink(name);
    std::fflush(stderr);
    savedStderr_ = dup(STDERR_FILENO);
    dup2(captureFile_, STDERR_FILENO);
#endif
}

warningWatch::~warningWatch()
{
#ifdef MOXEL_CAPTURES_STDERR
    std::fflush(stderr);
    dup2(savedStderr_, STDERR_FILENO);
    close(savedStderr_);
    close(captureFile_);
#endif
    qInstallMessageHandler(previousHandler_);
    delete qtMessages;
    qtMessages = nullptr;
}

QString warningWatch::take()
{
    QByteArray written;
#ifdef MOXEL_CAPTURES_STDERR
    std::fflush(stderr);
    const off_t length = lseek(captureFile_, 0, SEEK_END);
    if (length > 0) {
        written.resize(length);
        if (pread(captureFile_, written.data(), size_t(length), 0) != length)
            written = "(could not read the captured output)";
        // The standard error stream shares this file's offset: back to the start.
        if (ftruncate(captureFile_, 0) != 0 || lseek(captureFile_, 0, SEEK_SET) != 0)
            written += "(could not clear the captured output)";
    }
#endif
    QString all = *qtMessages + QString::fromLocal8Bit(written);
    qtMessages->clear();
    return all;
}
