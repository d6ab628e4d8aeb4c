// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// From now on, memory the process frees is filled with `byte` and memory it
// allocates (other than zeroed) with its complement, so that a picture left
// partly unwritten shows whatever pattern was asked for, not by chance what
// the memory held. False where the allocator cannot (then nothing changes):
// only glibc's can, and not under a sanitizer, which brings its own.
bool fillFreedMemoryWith(unsigned char byte);
