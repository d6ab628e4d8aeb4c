// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "freedMemoryPattern.h"

bool fillFreedMemoryWith(unsigned char)
{
    return false;
}
