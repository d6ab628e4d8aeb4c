// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "freedMemory.h"

#include <malloc.h>

void returnFreedMemory()
{
    malloc_trim(0);
}
