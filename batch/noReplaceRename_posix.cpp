// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "noReplaceRename.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

noReplaceRenameResult fromError(int error)
{
    if (error == EEXIST)
        return { noReplaceRenameResult::outcome::targetExists, {} };
    return { noReplaceRenameResult::outcome::failed, qt_error_string(error) };
}

// Systems without hard links (some network and FUSE file systems) refuse
// link() with one of these.
bool linksUnsupported(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS; }

} // namespace

noReplaceRenameResult renameByLinking(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (link(source.constData(), target.constData()) != 0) {
        const int error = errno;
        if (!linksUnsupported(error))
            return fromError(error);
        // Neither an atomic rename nor a link: the last resort looks first,
        // leaving a race only on such file systems.
        struct stat entry;
        if (lstat(target.constData(), &entry) == 0)
            return fromError(EEXIST);
        if (rename(source.constData(), target.constData()) != 0)
            return fromError(errno);
        return { noReplaceRenameResult::outcome::renamed, {} };
    }
    // The file is complete under its new name now; a temporary name left
    // over is only clutter, and the next run in the folder removes it.
    unlink(source.constData());
    return { noReplaceRenameResult::outcome::renamed, {} };
}

noReplaceRenameResult renameWithoutReplacing(const QString& from, const QString& to)
{
#ifdef SYS_renameat2
    const QByteArray source = QFile::encodeName(from), target = QFile::encodeName(to);
    if (syscall(SYS_renameat2, AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return { noReplaceRenameResult::outcome::renamed, {} };
    // EINVAL: this file system does not take the flag (NFS, for one);
    // ENOSYS: a kernel older than 3.15.
    if (errno != EINVAL && errno != ENOSYS)
        return fromError(errno);
#endif
    return renameByLinking(from, to);
}
