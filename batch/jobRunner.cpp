// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "jobRunner.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

void runJobs(int count, int jobs, const std::function<void(int)>& work, const std::function<void()>& whileWaiting,
    std::chrono::milliseconds interval)
{
    std::atomic<int> nextIndex = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    const int threadCount = std::clamp(jobs, 1, std::max(count, 1));
    int runningThreads = threadCount;

    // QThreads rather than std::threads: the jobs use Qt (reading pictures),
    // and Qt tidies up its per-thread data only for threads it started; on
    // MinGW-w64 a plain thread that used Qt crashes as it ends.
    std::vector<std::unique_ptr<QThread>> threads;
    threads.reserve(threadCount);
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(QThread::create([&] {
            for (int index = nextIndex++; index < count; index = nextIndex++)
                work(index);
            const std::scoped_lock lock(mutex);
            if (--runningThreads == 0)
                allDone.notify_one();
        }));
        threads.back()->start();
    }
    {
        std::unique_lock lock(mutex);
        while (!allDone.wait_for(lock, interval, [&] { return runningThreads == 0; })) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    }
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->wait();
}
