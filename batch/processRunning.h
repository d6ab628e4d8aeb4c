// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

// Whether a process with this id runs on this machine (in this process's
// view of process ids). A process that exists but belongs to someone else
// counts as running.
bool processRunning(qint64 pid);
