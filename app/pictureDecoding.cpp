// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureDecoding.h"

#include "workingMemory.h"

pictureDecoding::pictureDecoding(const QString& fileName, workingBlock memory, std::function<void(double)> progress,
                                 std::function<bool()> stopRequested)
    : progress_(std::move(progress)), stopRequested_(std::move(stopRequested)), memory_(std::move(memory)),
      thread_([this, fileName] { read(fileName); })
{
}

pictureDecoding::~pictureDecoding()
{
    if (thread_.joinable())
        thread_.join();
}

void pictureDecoding::read(const QString& fileName)
{
    // Once rows arrive, the pass working on them tells how far the Open is.
    const auto progress = [this](double fraction) {
        if (progress_ && !rowsArrivingSeen_.load())
            progress_(fraction);
    };
    const auto makeBuffer = [this](QSize size) {
        cv::Mat buffer = sourceBufferOn(memory_, size);
        memory_ = workingBlock();  // held by the buffer, if laid on it
        const std::lock_guard lock(mutex_);
        buffer_ = buffer;
        pictureWidth_ = size.width();
        rows_ = std::make_shared<arrivingRows>(size.height());
        return buffer;
    };
    const auto arrived = [this](int rows) {
        rows_->arrived(rows);
        {
            const std::lock_guard lock(mutex_);
            if (rowsArriving_)
                return;
            rowsArriving_ = true;
            rowsArrivingSeen_.store(true);
        }
        changed_.notify_all();
    };
    workingPictureReading reading;
    std::exception_ptr failure;
    try {
        reading = readWorkingPicture(fileName, makeBuffer, progress, defaultMaxMegapixels, arrived, stopRequested_);
    } catch (...) {
        failure = std::current_exception();
    }
    // Unused, the memory is the filter's again before the Open goes on.
    memory_ = workingBlock();
    std::shared_ptr<arrivingRows> rows;
    {
        const std::lock_guard lock(mutex_);
        rows = rows_;
        const bool whole = !failure && !buffer_.empty() && reading.source.data == buffer_.data;
        // A buffer given up is let go here, so that the memory lent for it
        // serves the picture another reader made instead, or the next pass.
        if (!whole)
            buffer_ = cv::Mat();
        reading_ = std::move(reading);
        failure_ = failure;
        ended_ = true;
        if (rows)
            rows->finish(whole, reading_.traits);
    }
    changed_.notify_all();
}

cv::Mat pictureDecoding::waitForFirstRows()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return rowsArriving_ || ended_; });
    return rowsArriving_ ? buffer_ : cv::Mat();
}

workingPictureReading pictureDecoding::reading()
{
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ended_; });
    }
    thread_.join();
    if (failure_)
        std::rethrow_exception(failure_);
    return std::move(reading_);
}
