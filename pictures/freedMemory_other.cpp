// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "freedMemory.h"

// Other C libraries (MinGW's, on Windows's heap) return large blocks by
// themselves.
void returnFreedMemory() { }
