// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <cstring>

// One BGR row of a working buffer: its columns beyond the picture's `width`,
// up to `workingColumns`, repeat the picture's last column, so that the
// filter treats the picture's own columns as if it went on.
inline void repeatLastColumn(uchar* row, int width, int workingColumns)
{
    for (int x = width; x < workingColumns; ++x)
        std::memcpy(row + 3 * x, row + 3 * (width - 1), 3);
}
