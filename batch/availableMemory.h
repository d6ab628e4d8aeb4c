#pragma once

#include <QtGlobal>

// Physical memory this process can still take without pushing others out, in
// bytes: on Linux the kernel's estimate of available memory, bounded by the
// room left under the memory limit of the process's control group (a Slurm
// job's or a container's); on Windows the available physical memory; on
// other systems the free physical pages. 0 when the system does not tell.
qint64 availableMemoryBytes();
