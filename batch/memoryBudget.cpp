// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "memoryBudget.h"

// Counts the bytes of live reservations against a limit: the constructor blocks until its ticket
// is served and its bytes fit, and the destructor gives them back.
memoryBudget::memoryBudget(qint64 bytes)
    : limit_(bytes)
{
}

memoryBudget::reservation::reservation(memoryBudget& budget, qint64 bytes)
    : budget_(budget)
    , bytes_(bytes)
{
    budget_.acquire(bytes_);
}

memoryBudget::reservation::~reservation() { budget_.release(bytes_); }

qint64 memoryBudget::inUse() const
{
    const std::scoped_lock lock(mutex_);
    return inUse_;
}

void memoryBudget::acquire(qint64 bytes)
{
    std::unique_lock lock(mutex_);
    const quint64 ticket = nextTicket_++;
    // With a limit of 100 and 70 in use, a request for 40 waits, and a later one for 10 waits
    // behind it.
    changed_.wait(
        lock, [&] { return ticket == serving_ && (limit_ <= 0 || holders_ == 0 || inUse_ + bytes <= limit_); });
    ++serving_;
    inUse_ += bytes;
    ++holders_;
    changed_.notify_all(); // the next in line may fit as well
}

void memoryBudget::release(qint64 bytes)
{
    {
        const std::scoped_lock lock(mutex_);
        inUse_ -= bytes;
        --holders_;
    }
    // Wakes all, since notify_one could pick a thread whose turn it is not.
    changed_.notify_all();
}
