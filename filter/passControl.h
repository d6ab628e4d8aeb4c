// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <functional>

// How the caller of a pass steers it while it runs. Both are optional and
// both may be called from several of OpenCV's pool threads at once, so they
// must be thread-safe (an atomic flag, a queued signal).
struct passControl {
    // Asked before each band of rows: true stops the pass there. A stopped
    // pass leaves every stage it had begun stale, and the next request
    // computes them again.
    std::function<bool()> stopRequested;
    // Told, after each band, what fraction (0..1) of the pass is done.
    // Calls from different threads may arrive slightly out of order.
    std::function<void(double fraction)> progress;
};
