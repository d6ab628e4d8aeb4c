// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "arrivingRows.h"

#include <algorithm>
#include <chrono>

void arrivingRows::arrived(int rows)
{
    {
        const std::lock_guard lock(mutex_);
        // The count never goes back, and the last row is held back: with 100 rows in total,
        // arrived(100) gives 99.
        rows_ = std::max(rows_, std::min(rows, total_ - 1));
    }
    changed_.notify_all();
}

void arrivingRows::finish(bool whole, const pictureTraits& traits)
{
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        whole_ = whole;
        traits_ = traits;
        if (whole)
            rows_ = total_;
    }
    changed_.notify_all();
}

bool arrivingRows::waitFor(int rows, const std::function<bool()>& stop) const
{
    using namespace std::chrono_literals;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Requests past the end are cut to the total. Rows already there satisfy a pass even after
        // the decoder gave up.
        if (rows_ >= std::min(rows, total_))
            return true;
        if (finished_ && !whole_)
            throw decodingGaveUp();
        // A newer request must not wait for the decoder to be heard.
        if (!changed_.wait_for(lock, 10ms, [&] { return rows_ >= std::min(rows, total_) || finished_; })) {
            // The callback runs unlocked, so the decoder can report rows meanwhile; the loop then
            // checks the state afresh.
            lock.unlock();
            const bool stopping = stop && stop();
            lock.lock();
            if (stopping)
                return false;
        }
    }
}

std::optional<pictureTraits> arrivingRows::finishedWhole() const
{
    const std::lock_guard lock(mutex_);
    // Giving up is told apart from still decoding, which returns nothing and lets the caller ask
    // again.
    if (finished_ && !whole_)
        throw decodingGaveUp();
    if (!finished_)
        return std::nullopt;
    return traits_;
}
