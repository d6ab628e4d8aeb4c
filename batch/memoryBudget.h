// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// Peak memory of one picture while it is read, filtered and written, per
// pixel: measured 15.5 bytes above the program's own at 12 and 24
// megapixels, 20 at 3 (bench/bench_memory), rounded up.
constexpr qint64 peakBytesPerPixel = 20;

// Admits pictures for filtering while their memory fits in the budget, in the
// order they ask. A picture that does not fit waits until enough of the ones
// running have finished; when none is running it goes ahead whatever its
// size, so one picture larger than the budget is still tried, alone.
class memoryBudget {
public:
    explicit memoryBudget(qint64 bytes); // 0 or less: no budget at all

    // Holds `bytes` of the budget while it lives.
    class reservation {
    public:
        reservation(memoryBudget& budget, qint64 bytes);
        ~reservation();
        reservation(const reservation&) = delete;
        reservation& operator=(const reservation&) = delete;

    private:
        memoryBudget& budget_;
        qint64 bytes_;
    };

    qint64 inUse() const;

private:
    void acquire(qint64 bytes);
    void release(qint64 bytes);

    const qint64 limit_;
    qint64 inUse_ = 0;
    int holders_ = 0;
    quint64 nextTicket_ = 0; // first come, first served: a large picture
    quint64 serving_ = 0; // is not overtaken by a stream of small ones
    mutable std::mutex mutex_;
    std::condition_variable changed_;
};
