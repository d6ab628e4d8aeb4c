// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "workingMemory.h"

#include "imageBridge.h"
#include "rowStrips.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#define MOXEL_HUGE_PAGES 1
#endif

// Large blocks are advised to use transparent huge pages, where the system
// has them. Measured on these machines: a pass over memory already touched
// is no faster in huge pages (five sweeps over 250 MB took 47-54 ms of CPU
// either way, walks down columns of 12,000-byte rows 7-9 ms); the first
// touch is what differs. It cost 7-140 ms with the advice against 243-276 ms
// without for 72 MB (a 24-MP source buffer), and an Open of a 12-MP JPEG to
// its first result took 180-224 ms against 236-251 ms; on an earlier day the
// advised first touch cost more (619 against 117 ms for 250 MB) and its
// wall time swung from 0.16 to 7.7 s as the virtual machine's host backed
// the memory. On a desktop a huge page spares 511 faults for the same
// zeroing, unless memory is so fragmented that the kernel compacts it
// first. The working buffers are kept from picture to picture (stageBuffers,
// resultBuffers), so whatever the first touch costs is paid once for them;
// the source buffer a decoder writes is laid on the colour layer's memory,
// which takes turns with the source buffer before, so it too pays once. Under
// Wine, which has no huge pages to give, the first touch of 36 MB took
// 260-380 ms on a busy day here.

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

std::shared_ptr<uchar> allocateSmall(size_t bytes)
{
    return std::shared_ptr<uchar>(
        orBadAlloc([bytes] { return static_cast<uchar*>(cv::fastMalloc(std::max<size_t>(bytes, 1))); }), cv::fastFree);
}

#if MOXEL_HUGE_PAGES
constexpr size_t hugePageSize = size_t(2) << 20;

// One extra huge page lets a block start on a huge-page boundary.
size_t mappedLength(size_t bytes)
{
    return (bytes + hugePageSize - 1) / hugePageSize * hugePageSize + hugePageSize;
}

// A block that fills at least one huge page is mapped on its own, starting
// on a huge-page boundary, and advised to use them. Returns the start of
// the block; `base` receives the mapping's.
uchar* mapBlock(size_t bytes, void*& base)
{
    base = mmap(nullptr, mappedLength(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    const auto address = reinterpret_cast<uintptr_t>(base);
    auto* aligned = reinterpret_cast<uchar*>((address + hugePageSize - 1) / hugePageSize * hugePageSize);
    madvise(aligned, bytes, MADV_HUGEPAGE);  // advice only: failing, it leaves small pages
    return aligned;
}

std::shared_ptr<uchar> allocateBytes(size_t bytes)
{
    if (bytes < hugePageSize)
        return allocateSmall(bytes);
    void* base = nullptr;
    uchar* block = mapBlock(bytes, base);
    const size_t length = mappedLength(bytes);
    try {
        return std::shared_ptr<uchar>(block, [base, length](uchar*) { munmap(base, length); });
    } catch (...) {
        munmap(base, length);
        throw;
    }
}

#else
std::shared_ptr<uchar> allocateBytes(size_t bytes)
{
    return allocateSmall(bytes);
}
#endif

void releaseView(void* holder)
{
    delete static_cast<workingBlock*>(holder);
}

// Matrices laid on a block's memory that hold it, as imageView()'s images do.
class blockViewAllocator final : public cv::MatAllocator {
public:
    // A view asked to take another size gets memory of its own.
    cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step, cv::AccessFlag flags,
                           cv::UMatUsageFlags usage) const override
    {
        return cv::Mat::getDefaultAllocator()->allocate(dims, sizes, type, data, step, flags, usage);
    }
    bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }
    void deallocate(cv::UMatData* u) const override
    {
        if (!u)
            return;
        delete static_cast<workingBlock*>(u->handle);
        delete u;
    }
};

blockViewAllocator viewAllocator;

} // namespace

// The memory and who holds it, shared by the keeper's block and every copy.
struct workingBlock::memory {
    explicit memory(size_t size) : bytes(allocateBytes(size)) {}
    std::shared_ptr<uchar> bytes;
    std::atomic<blockHolder> holder { blockHolder::nobody };
};

// A holder's part in the memory: the memory stays while any copy of the
// lease lives, and is nobody's once the last one goes.
struct workingBlock::lease {
    explicit lease(std::shared_ptr<workingBlock::memory> held) : memory(std::move(held)) {}
    ~lease() { memory->holder.store(blockHolder::nobody, std::memory_order_release); }
    lease(const lease&) = delete;
    lease& operator=(const lease&) = delete;
    std::shared_ptr<workingBlock::memory> memory;
};

workingBlock::workingBlock(size_t bytes) : memory_(std::make_shared<memory>(bytes)), capacity_(bytes) {}

blockHolder workingBlock::heldBy() const
{
    // Acquire: the holder that let go on another thread has finished with
    // the memory before this thread writes it.
    return memory_ ? memory_->holder.load(std::memory_order_acquire) : blockHolder::nobody;
}

workingBlock workingBlock::lentTo(blockHolder holder) const
{
    if (lease_ || !memory_)
        return *this;
    // Only the keeper's thread takes a lease, and it takes one only on free
    // memory: that the memory is held by another shows a fault in the caller.
    blockHolder free = blockHolder::nobody;
    if (!memory_->holder.compare_exchange_strong(free, holder, std::memory_order_acq_rel))
        throw std::logic_error("a lease on memory that is held");
    workingBlock lent = *this;
    try {
        lent.lease_ = std::make_shared<lease>(memory_);
    } catch (...) {
        memory_->holder.store(blockHolder::nobody, std::memory_order_release);
        throw;
    }
    return lent;
}

workingBlock workingBlock::kept() const
{
    workingBlock plain = *this;
    plain.lease_.reset();
    return plain;
}

bool workingBlock::isUnder(const QImage& image) const
{
    return memory_ && image.constBits() == memory_->bytes.get();
}

void workingBlock::touchPages()
{
    if (memory_)
        std::memset(memory_->bytes.get(), 0, capacity_);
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
    return cv::Mat(size, type, memory_ ? memory_->bytes.get() : nullptr);
}

QImage workingBlock::imageView(QSize size, QImage::Format format) const
{
    CV_Assert(holds(bytesFor(size, format)));
    auto holder = std::make_unique<workingBlock>(lentTo(blockHolder::result));
    uchar* const bytes = memory_->bytes.get();
    QImage image(bytes, size.width(), size.height(), bytesPerImageLine(size, format), format, releaseView,
                 holder.get());
    if (image.isNull())
        throw std::bad_alloc();
    holder.release();  // the image's now
    return image;
}

cv::Mat workingBlock::heldMatView(cv::Size size, int type) const
{
    cv::Mat view = matView(size, type);
    // The view holds a copy of the block, so that under() gives back its
    // whole capacity, not only the view's bytes.
    auto holder = std::make_unique<workingBlock>(lentTo(blockHolder::picture));
    auto* u = new (std::nothrow) cv::UMatData(&viewAllocator);
    if (!u)
        throw std::bad_alloc();
    u->data = u->origdata = memory_->bytes.get();
    u->size = bytesFor(size, type);
    u->handle = holder.release();
    u->refcount = 1;
    view.u = u;
    view.allocator = &viewAllocator;
    return view;
}

workingBlock workingBlock::under(const cv::Mat& view)
{
    if (view.u && view.u->currAllocator == &viewAllocator && view.data == view.u->origdata)
        return *static_cast<const workingBlock*>(view.u->handle);
    return {};
}

cv::Mat allocateWorkingMat(cv::Size size, int type, const workingBlock& memory)
{
    const size_t bytes = workingBlock::bytesFor(size, type);
    return (memory.serves(bytes) ? memory : workingBlock(bytes)).heldMatView(size, type);
}

cv::Mat allocateSourceBuffer(QSize pictureSize)
{
    return sourceBufferOn({}, pictureSize);
}

cv::Mat sourceBufferOn(const workingBlock& memory, QSize pictureSize)
{
    const cv::Size workingSize(workingWidth(pictureSize.width()), pictureSize.height());
    return allocateWorkingMat(workingSize, CV_8UC3, memory);
}

qint64 bandRowBytes(cv::Size workingSize)
{
    constexpr qint64 bytesPerColumn = 80;
    const int bands = std::max(1, (workingSize.height + rowsPerStrip - 1) / rowsPerStrip);
    return qint64(workingSize.width) * bytesPerColumn * std::min(std::max(cv::getNumThreads(), 1), bands);
}
