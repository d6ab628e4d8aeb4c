// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <opencv2/core.hpp>

#include <cstddef>
#include <memory>

// Memory for a picture's working buffers and result, which are large (tens
// of megabytes each for a camera photo): a pass touches every page of them.
// Blocks of a few megabytes and more are advised to use transparent huge
// pages, where the system has them; the first touch then costs less.

// Who holds a block's memory besides the one that keeps it: nobody (the
// keeper may write it), a picture's source buffer (the next picture's among
// them, when the memory is lent to an Open before any buffer is laid on
// it), or a result handed to the screen.
enum class blockHolder { nobody, picture, result };

// Memory kept for one of a picture's buffers across pictures: a view of any
// size that fits is laid on it, so that a picture no larger than the one
// before needs no new memory and pays no page faults for it.
//
// A holder takes the memory with a lease (lentTo(), or a view made by
// imageView() or heldMatView()), which every copy of that block or view
// shares. The lease states who holds the memory until its last copy goes,
// on whatever thread; the keeper reads that state (heldBy(), isFree())
// before it writes. A plain copy of a block holds nothing.
class workingBlock {
public:
    workingBlock() = default;
    // New, uninitialised memory of `bytes`, held by nobody. Throws std::bad_alloc.
    explicit workingBlock(size_t bytes);

    size_t capacity() const { return capacity_; }
    bool holds(size_t bytes) const { return bytes <= capacity_; }
    // Whether this memory is to be kept for a buffer of `bytes`: it holds
    // them, and the buffer needs at least a quarter of it, so that a picture
    // far smaller than the one before does not keep that one's memory.
    bool serves(size_t bytes) const { return holds(bytes) && bytes >= capacity_ / 4; }

    blockHolder heldBy() const;
    // Held by nobody: the memory is free to be written. The lease let go
    // last, on any thread, is ordered before this thread's next writes.
    bool isFree() const { return heldBy() == blockHolder::nobody; }
    // The same memory under a lease to `holder`, for whoever will lay a
    // buffer on it later (the next Open). This block must be free; a block
    // that carries a lease already gives itself.
    workingBlock lentTo(blockHolder holder) const;
    // The same memory without this copy's lease: what a keeper stores.
    workingBlock kept() const;

    // `image` is a view of this memory.
    bool isUnder(const QImage& image) const;
    // Writes every page once, so that later writes pay no page faults.
    void touchPages();

    // A matrix laid on the memory, rows packed; it does not hold the memory.
    cv::Mat matView(cv::Size size, int type) const;
    // The same, holding the memory for a picture (this block's lease, or a
    // new one) as long as it or a copy lives.
    cv::Mat heldMatView(cv::Size size, int type) const;
    // The block whose memory `view`, made by heldMatView(), starts on, with
    // the view's lease; an empty block for any other matrix.
    static workingBlock under(const cv::Mat& view);
    // An image laid on the memory, rows packed to 4 bytes as QImage wants;
    // it holds the memory for a result as long as it or a copy lives.
    QImage imageView(QSize size, QImage::Format format) const;

    // What matView() and imageView() need for these sizes.
    static size_t bytesFor(cv::Size size, int type);
    static size_t bytesFor(QSize size, QImage::Format format);

private:
    struct memory;
    struct lease;

    std::shared_ptr<memory> memory_;
    std::shared_ptr<lease> lease_;  // this copy's part in a lease, if any
    size_t capacity_ = 0;
};

// A new, uninitialised matrix, laid on `memory` when it serves the matrix
// (workingBlock::serves), else on a block of its own; it holds its memory
// either way (workingBlock::under() gives it back). Throws std::bad_alloc
// when memory runs out.
cv::Mat allocateWorkingMat(cv::Size size, int type, const workingBlock& memory = {});

// A new, uninitialised source buffer for a picture of `pictureSize`: BGR,
// at the working size (imageBridge.h), laid out as allocateWorkingMat()
// lays it (with or without `memory`). What readWorkingPicture() decodes into.
cv::Mat allocateSourceBuffer(QSize pictureSize);
cv::Mat sourceBufferOn(const workingBlock& memory, QSize pictureSize);

// What the threads filtering a picture of `workingSize` hold besides its
// buffers, at most: each thread running a band of the edge stage keeps rows
// of intermediate sums, 72 bytes a column, while the bilateral stage's rows
// are bounded by its column tiles. Small beside the buffers, except for a
// picture only a few rows tall: a 1,000,000 × 1 picture needs four times as
// much for these rows as for its buffers.
qint64 bandRowBytes(cv::Size workingSize);
