// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "workingMemory.h"

#include "imageBridge.h"
#include "rowStrips.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

// Ordinary pages throughout. Measured on these machines, transparent huge
// pages (madvise(MADV_HUGEPAGE)) made a pass over memory already touched
// no faster: five sweeps over 250 MB took 47-54 ms of CPU either way, and
// walks down columns of 12,000-byte rows 7-9 ms. Only the first touch
// differs, and not reliably: 72 MB cost 7-140 ms with the advice against
// 243-276 ms without on one day, 250 MB 619 ms against 117 ms on another,
// with the advised first touch taking anywhere from 0.16 to 7.7 s of wall
// time as the host backs the guest's memory. On a desktop that has run for
// a while, an advised fault may also compact memory before it returns. The
// buffers are kept from picture to picture (stageBuffers, resultBuffers),
// so their first touch comes once; what is left to gain is not worth a
// first Open that can stall for seconds.

namespace {

qsizetype bytesPerImageLine(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return (qsizetype(size.width()) * depth + 31) / 32 * 4;
}

// OpenCV says it has run out of memory with its own exception.
template <typename Allocation>
auto orBadAlloc(Allocation&& allocate)
{
    try {
        return allocate();
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem)
            throw std::bad_alloc();
        throw;
    }
}

void releaseView(void* holder)
{
    delete static_cast<std::shared_ptr<uchar>*>(holder);
}

} // namespace

workingBlock::workingBlock(size_t bytes)
    : memory_(orBadAlloc([bytes] { return static_cast<uchar*>(cv::fastMalloc(std::max<size_t>(bytes, 1))); }),
              cv::fastFree),
      capacity_(bytes)
{
}

bool workingBlock::isFree() const
{
    if (memory_.use_count() > 1)
        return false;
    // The count fell to one when another thread let its view go; its last
    // reads of the memory must be over before this thread writes.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

void workingBlock::touchPages()
{
    if (memory_)
        std::memset(memory_.get(), 0, capacity_);
}

size_t workingBlock::bytesFor(cv::Size size, int type)
{
    return size_t(size.width) * size_t(size.height) * CV_ELEM_SIZE(type);
}

size_t workingBlock::bytesFor(QSize size, QImage::Format format)
{
    return size_t(bytesPerImageLine(size, format)) * size_t(size.height());
}

cv::Mat workingBlock::matView(cv::Size size, int type) const
{
    CV_Assert(holds(bytesFor(size, type)));
    return cv::Mat(size, type, memory_.get());
}

QImage workingBlock::imageView(QSize size, QImage::Format format) const
{
    CV_Assert(holds(bytesFor(size, format)));
    auto* holder = new std::shared_ptr<uchar>(memory_);
    QImage image(memory_.get(), size.width(), size.height(), bytesPerImageLine(size, format), format, releaseView,
                 holder);
    if (image.isNull()) {
        delete holder;
        throw std::bad_alloc();
    }
    return image;
}

cv::Mat allocateWorkingMat(cv::Size size, int type)
{
    return orBadAlloc([&] { return cv::Mat(size, type); });
}

cv::Mat allocateSourceBuffer(QSize pictureSize)
{
    return allocateWorkingMat(cv::Size(workingWidth(pictureSize.width()), pictureSize.height()), CV_8UC3);
}

qint64 bandRowBytes(cv::Size workingSize)
{
    constexpr qint64 bytesPerColumn = 80;
    const int bands = std::max(1, (workingSize.height + rowsPerStrip - 1) / rowsPerStrip);
    return qint64(workingSize.width) * bytesPerColumn * std::min(std::max(cv::getNumThreads(), 1), bands);
}
