// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "freedMemoryPattern.h"

#include <malloc.h>

// Sets glibc's M_PERTURB fill byte through mallopt; builds with address or thread sanitizer only
// report false.
bool fillFreedMemoryWith(unsigned char byte)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)byte;
    return false;
#else
    return mallopt(M_PERTURB, byte) == 1;
#endif
}
