// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QtGlobal>

#include <limits>

constexpr qint64 noControlGroupLimit = std::numeric_limits<qint64>::max();

// The memory this process may still take under the limits of the Linux
// control groups that hold it, in bytes, or noControlGroupLimit when none
// limits it (or nothing can be read, as on other systems).
//
// A limit may sit on any ancestor of the process's own group (Slurm puts it
// on the job's or the step's, a container runtime on the container's), and
// an ancestor's usage counts every group below it, so each group from the
// process's own up to the root is read and the smallest room left under a
// limit wins: memory.max less memory.current under cgroup version 2,
// memory.limit_in_bytes less memory.usage_in_bytes under version 1.
//
// `membershipFile` is the process's /proc/<pid>/cgroup and `mountRoot` where
// the hierarchies are mounted (version 2 there, version 1's memory
// controller in its "memory" folder); the tests hand in fixture trees.
qint64 controlGroupRoomBytes(const QString& membershipFile = QStringLiteral("/proc/self/cgroup"),
    const QString& mountRoot = QStringLiteral("/sys/fs/cgroup"));
