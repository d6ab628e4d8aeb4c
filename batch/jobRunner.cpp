// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "jobRunner.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

void runJobs(int count, int jobs, const std::function<void(int)>& work, const std::function<void()>& whileWaiting,
    std::chrono::milliseconds interval)
{
    std::atomic<int> nextIndex = 0;
    std::mutex mutex;
    std::condition_variable allDone;
    const int threadCount = std::clamp(jobs, 1, std::max(count, 1));
    int runningThreads = threadCount;

    {
        std::vector<std::jthread> threads;
        threads.reserve(threadCount);
        for (int t = 0; t < threadCount; ++t) {
            threads.emplace_back([&] {
                for (int index = nextIndex++; index < count; index = nextIndex++)
                    work(index);
                const std::scoped_lock lock(mutex);
                if (--runningThreads == 0)
                    allDone.notify_one();
            });
        }
        std::unique_lock lock(mutex);
        while (!allDone.wait_for(lock, interval, [&] { return runningThreads == 0; })) {
            lock.unlock();
            whileWaiting();
            lock.lock();
        }
    } // the threads are joined here
}
