// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "freedMemory.h"

#include <malloc.h>

void returnFreedMemory()
{
    // Under AddressSanitizer glibc's heap holds nothing of ours, and trimming
    // it from a job thread upsets glibc's per-thread arenas: now and then a
    // thread's end then aborts the program ("malloc assertion failure in
    // __malloc_arena_thread_freeres").
#if !defined(__SANITIZE_ADDRESS__)
    malloc_trim(0);
#endif
}
