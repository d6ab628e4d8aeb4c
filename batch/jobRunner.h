// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <chrono>
#include <functional>

// Calls work(i) for every i in [0, count), at most `jobs` at a time: each of
// that many threads takes the next index as soon as it finishes one, so a
// slow file never holds up the rest. `work` must not throw. Meanwhile the
// calling thread calls `whileWaiting` every `interval` (to move a clock on
// the screen) and returns once every index is done.
void runJobs(int count, int jobs, const std::function<void(int)>& work, const std::function<void()>& whileWaiting,
    std::chrono::milliseconds interval = std::chrono::seconds(1));
