// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "passControl.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include <algorithm>
#include <atomic>

// Bands are a few dozen rows tall so that each one's working rows stay in
// cache, and short enough that a pass asked to stop does so quickly.
constexpr int rowsPerStrip = 32;

// Runs `body` over bands of rows on OpenCV's thread pool.
template <typename Body>
void forEachRowStrip(int rows, Body&& body)
{
    const int strips = std::max(1, (rows + rowsPerStrip - 1) / rowsPerStrip);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) { body(range); }, strips);
}

// The bands of one pass, over one or more stages: before each band it asks
// the control whether to stop, after each band it reports the fraction of
// the pass's work done. Each stage's rows are weighted by what a row costs.
class bandedPass {
public:
    bandedPass(const passControl& control, double totalWork) : control_(control), totalWork_(totalWork) {}

    // Runs `body` over all bands of `rows` rows; false when the pass was
    // stopped before every band had run.
    template <typename Body>
    bool run(int rows, double workPerRow, Body&& body)
    {
        const int strips = std::max(1, (rows + rowsPerStrip - 1) / rowsPerStrip);
        cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& range) {
            // The pool may hand over several bands at once; the control is
            // asked before each of them.
            for (int start = range.start; start < range.end; start += rowsPerStrip) {
                if (stopped())
                    return;
                const cv::Range band(start, std::min(start + rowsPerStrip, range.end));
                body(band);
                reportDone(workPerRow * band.size());
            }
        }, strips);
        return !stopped_.load();
    }

    // The same, with the bands handed out from the top down as the pool's
    // threads come for them: for a stage whose rows are still arriving,
    // where a thread given a range far down would only wait for its rows
    // while the others work near the top.
    template <typename Body>
    bool runTopDown(int rows, double workPerRow, Body&& body)
    {
        const int strips = std::max(1, (rows + rowsPerStrip - 1) / rowsPerStrip);
        const int threads = std::clamp(cv::getNumThreads(), 1, strips);
        std::atomic<int> next { 0 };
        cv::parallel_for_(cv::Range(0, threads), [&](const cv::Range&) {
            for (int strip = next++; strip < strips; strip = next++) {
                if (stopped())
                    return;
                const cv::Range band(strip * rowsPerStrip, std::min((strip + 1) * rowsPerStrip, rows));
                body(band);
                reportDone(workPerRow * band.size());
            }
        }, threads);
        return !stopped_.load();
    }

    // Asks the control whether to stop, as before each band; for a band
    // that waits inside, to learn whether to give up waiting.
    bool stopped()
    {
        if (stopped_.load(std::memory_order_relaxed))
            return true;
        if (control_.stopRequested && control_.stopRequested()) {
            stopped_.store(true);
            return true;
        }
        return false;
    }

private:
    void reportDone(double work)
    {
        const double done = workDone_.fetch_add(work) + work;
        if (control_.progress)
            control_.progress(totalWork_ > 0 ? std::min(1.0, done / totalWork_) : 1.0);
    }

    const passControl& control_;
    const double totalWork_;
    std::atomic<double> workDone_ { 0.0 };
    std::atomic<bool> stopped_ { false };
};
