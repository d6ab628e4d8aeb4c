// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "workingMemory.h"

#include <QImage>
#include <QSize>

#include <vector>

// The memory of full results (RGB888), kept from one pass and one picture
// to the next: two blocks, the one the screen shows and the one the next
// pass writes, since a pass must never write into a result someone holds.
// The window lets a result go once it shows a newer one; its block then
// serves the next pass.
class resultBuffers {
public:
    // An image of `size` on memory nobody holds: a kept block that serves it
    // (workingBlock::serves), else new memory. Throws std::bad_alloc.
    QImage take(QSize size);

    // Makes sure that besides `shown`'s block there is one that serves a
    // result of its size, its pages touched, so that the next pass neither
    // allocates nor faults. It may still be held (the window lets the result
    // before `shown` go only once it has `shown`). Throws std::bad_alloc.
    void prepareSpare(const QImage& shown);

private:
    std::vector<workingBlock> blocks_;  // at most two, the one taken last at the back
};

// The first `width` columns of `result` (without its colour space and
// resolution): a view of its memory, not a copy, which keeps that memory
// (and so the block under it) held as long as the view or a copy of it
// lives. `result` itself when it is no wider. `result` must not be shared
// with another image, which writing a view's pixels would copy.
QImage pictureColumns(QImage& result, int width);
