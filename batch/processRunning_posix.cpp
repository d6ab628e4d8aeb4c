// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "processRunning.h"

#include <cerrno>
#include <csignal>
#include <sys/types.h>

bool processRunning(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    // Signal 0 checks without sending; EPERM means it exists, as another user's.
    return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}
