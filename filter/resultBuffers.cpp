// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "resultBuffers.h"

#include <algorithm>
#include <new>

namespace {

// Lays RGB888 images on a short list of reusable memory blocks and cuts narrower views from such
// images. take() moves the block it serves to the back of the list, while prepareSpare() puts a
// ready one at the front, so the order tells which block was taken last.
constexpr QImage::Format resultFormat = QImage::Format_RGB888;
constexpr size_t keptBlocks = 2;

} // namespace

QImage resultBuffers::take(QSize size)
{
    const size_t bytes = workingBlock::bytesFor(size, resultFormat);
    auto serving = std::find_if(blocks_.begin(), blocks_.end(), [bytes](const workingBlock& block) {
        return block.isFree() && block.serves(bytes);
    });
    if (serving != blocks_.end()) {
        // Moves the serving block to the back without reordering the others; the return below
        // reads back().
        std::rotate(serving, serving + 1, blocks_.end());
    } else {
        // Allocated before a block is erased, so a failed allocation leaves the list as it was.
        workingBlock fresh(bytes);
        if (blocks_.size() >= keptBlocks) {
            // Give up a free block that does not serve, else the older one:
            // its holder keeps it alive until it lets it go.
            auto given = std::find_if(blocks_.begin(), blocks_.end(), [](const workingBlock& b) { return b.isFree(); });
            blocks_.erase(given != blocks_.end() ? given : blocks_.begin());
        }
        blocks_.push_back(std::move(fresh));
    }
    return blocks_.back().imageView(size, resultFormat);
}

void resultBuffers::prepareSpare(const QImage& shown)
{
    if (shown.isNull())
        return;
    const size_t bytes = workingBlock::bytesFor(shown.size(), resultFormat);
    const auto isShown = [&shown](const workingBlock& block) { return block.isUnder(shown); };
    for (const workingBlock& block : blocks_)
        if (!isShown(block) && block.serves(bytes))
            return;
    workingBlock spare(bytes);
    spare.touchPages();
    // Dropping one block that is not under the shown image keeps the list at two after the
    // insertion.
    const auto other = std::find_if_not(blocks_.begin(), blocks_.end(), isShown);
    if (other != blocks_.end())
        blocks_.erase(other);
    blocks_.insert(blocks_.begin(), std::move(spare));
}

QImage pictureColumns(QImage& result, int width)
{
    if (width >= result.width())
        return result;
    uchar* pixels = result.bits(); // not shared: no copy
    // The heap copy shares the pixels and so keeps them alive until the view's cleanup deletes it.
    // It is made after bits(), which would detach an image that is already shared.
    auto* holder = new QImage(result);
    QImage view(pixels, width, result.height(), result.bytesPerLine(), result.format(),
                [](void* held) { delete static_cast<QImage*>(held); }, holder);
    if (view.isNull()) {
        delete holder;
        throw std::bad_alloc();
    }
    return view;
}
