// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// Physical memory this process can still take without pushing others out, in
// bytes: on Linux the kernel's estimate of available memory, bounded by the
// room left under the memory limits of the control groups holding the process
// (a Slurm job's or step's, a container's; see controlGroupRoomBytes); on Windows the available physical memory; on
// other systems the free physical pages. 0 when the system does not tell.
qint64 availableMemoryBytes();
