// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "workingMemory.h"

#include "imageBridge.h"

#include "rowStrips.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#define MOXEL_HUGE_PAGES 1
#endif

namespace {

#if MOXEL_HUGE_PAGES
constexpr size_t hugePageSize = size_t(2) << 20;
// Below this a block would not fill one huge page.
constexpr size_t hugePageMinimum = hugePageSize;

size_t mappedLength(size_t size)
{
    // One extra huge page lets the block start on a huge-page boundary.
    return (size + hugePageSize - 1) / hugePageSize * hugePageSize + hugePageSize;
}

// Returns the mapping's start in `base` and a huge-page-aligned pointer into it.
uchar* mapBlock(size_t size, void*& base)
{
    base = mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<uintptr_t>(base);
    auto* aligned = reinterpret_cast<uchar*>((address + hugePageSize - 1) / hugePageSize * hugePageSize);
    if (!getenv("MOXEL_NO_HUGE")) madvise(aligned, size, MADV_HUGEPAGE);  // advice only: failure just means small pages
    return aligned;
}

void unmapBlock(void* base, size_t size)
{
    munmap(base, mappedLength(size));
}
#endif

// OpenCV's standard allocator, except that large blocks are mapped directly
// and advised to use huge pages.
class hugePageMatAllocator final : public cv::MatAllocator {
public:
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag,
                           cv::UMatUsageFlags) const override
    {
        size_t total = CV_ELEM_SIZE(type);
        for (int i = dims - 1; i >= 0; --i) {
            if (step) {
                if (data0 && step[i] != cv::Mat::AUTO_STEP)
                    total = step[i];
                else
                    step[i] = total;
            }
            total *= static_cast<size_t>(sizes[i]);
        }
        auto* u = new cv::UMatData(this);
        u->size = total;
        if (data0) {
            u->data = u->origdata = static_cast<uchar*>(data0);
            u->flags |= cv::UMatData::USER_ALLOCATED;
            return u;
        }
        try {
#if MOXEL_HUGE_PAGES
            if (total >= hugePageMinimum) {
                void* base = nullptr;
                u->data = mapBlock(total, base);
                u->origdata = static_cast<uchar*>(base);
                return u;
            }
#endif
            u->data = u->origdata = static_cast<uchar*>(cv::fastMalloc(total));
        } catch (...) {
            delete u;
            throw std::bad_alloc();
        }
        return u;
    }

    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        if (!(u->flags & cv::UMatData::USER_ALLOCATED)) {
#if MOXEL_HUGE_PAGES
            if (u->size >= hugePageMinimum)
                unmapBlock(u->origdata, u->size);
            else
#endif
                cv::fastFree(u->origdata);
        }
        delete u;
    }
};

cv::MatAllocator* workingAllocator()
{
    static hugePageMatAllocator allocator;
    return &allocator;
}

#if MOXEL_HUGE_PAGES
struct imageBlock {
    void* base;
    size_t size;
};

void releaseImageBlock(void* info)
{
    auto* block = static_cast<imageBlock*>(info);
    unmapBlock(block->base, block->size);
    delete block;
}
#endif

} // namespace

namespace {

qsizetype bytesPerImageLine(QSize size, QImage::Format format)
{
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    return (qsizetype(size.width()) * depth + 31) / 32 * 4;
}

std::shared_ptr<uchar> allocateBytes(size_t bytes)
{
#if MOXEL_HUGE_PAGES
    if (bytes >= hugePageMinimum) {
        void* base = nullptr;
        uchar* aligned = mapBlock(bytes, base);
        try {
            return std::shared_ptr<uchar>(aligned, [base, bytes](uchar*) { unmapBlock(base, bytes); });
        } catch (...) {
            unmapBlock(base, bytes);
            throw;
        }
    }
#endif
    return std::shared_ptr<uchar>(static_cast<uchar*>(cv::fastMalloc(std::max<size_t>(bytes, 1))), cv::fastFree);
}

void releaseView(void* holder)
{
    delete static_cast<std::shared_ptr<uchar>*>(holder);
}

} // namespace

workingBlock::workingBlock(size_t bytes) : memory_(allocateBytes(bytes)), capacity_(bytes) {}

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
    cv::Mat mat;
    mat.allocator = workingAllocator();
    mat.create(size, type);
    return mat;
}

cv::Mat allocateSourceBuffer(QSize pictureSize)
{
    return allocateWorkingMat(cv::Size(workingWidth(pictureSize.width()), pictureSize.height()), CV_8UC3);
}

QImage allocateWorkingImage(QSize size, QImage::Format format)
{
#if MOXEL_HUGE_PAGES
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth + 31) / 32 * 4;
    const size_t total = size_t(bytesPerLine) * size_t(size.height());
    if (total >= hugePageMinimum) {
        auto* block = new imageBlock{nullptr, total};
        uchar* pixels = nullptr;
        try {
            pixels = mapBlock(total, block->base);
        } catch (...) {
            delete block;
            throw;
        }
        QImage image(pixels, size.width(), size.height(), bytesPerLine, format, releaseImageBlock, block);
        if (image.isNull()) {
            releaseImageBlock(block);
            throw std::bad_alloc();
        }
        return image;
    }
#endif
    QImage image(size, format);
    if (image.isNull())
        throw std::bad_alloc();
    return image;
}

qint64 bandRowBytes(cv::Size workingSize)
{
    constexpr qint64 bytesPerColumn = 80;
    const int bands = std::max(1, (workingSize.height + rowsPerStrip - 1) / rowsPerStrip);
    return qint64(workingSize.width) * bytesPerColumn * std::min(std::max(cv::getNumThreads(), 1), bands);
}
