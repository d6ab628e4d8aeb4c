// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Hands the memory a decoder has freed back to the system. glibc keeps freed
// blocks below its (growing) mapping threshold in its heaps: after libheif
// decoded a 12-MP HEIC, about 4 bytes a pixel stayed with the process while
// the filter's buffers came on top (22.5 against 18.5 bytes a pixel at the
// peak, measured with bench_memory). Elsewhere it does nothing.
void returnFreedMemory();
