// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later
#include "peakMemory.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

// Returns ru_maxrss from getrusage() as the system reports it, without converting units; on
// Windows, -1.
long peakResidentKilobytes()
{
#ifndef Q_OS_WIN
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return -1;
#endif
}
