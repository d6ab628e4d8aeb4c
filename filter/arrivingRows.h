// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pictureTraits.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

// Thrown by a pass that needed rows of a source whose decoder gave it up.
struct decodingGaveUp : std::runtime_error {
    decodingGaveUp() : std::runtime_error("the decoder gave the picture up part-way") {}
};

// The rows of a picture's source buffer as its decoder writes them, from the
// top down, on a thread of its own, so that the first pass can start with
// the first rows instead of after the last: each of its bands waits only
// for the rows it reads. Rows told may still be given up (a decoder that
// stops part-way hands the file to another reader), so the last row counts
// as there only once the decoder has finished whole: a pass never completes
// on a picture that is then given up.
class arrivingRows {
public:
    explicit arrivingRows(int total) : total_(total) {}

    // Decoder's side: rows [0, rows) are final.
    void arrived(int rows);
    // Decoder's side: decoding has ended; `whole` when the buffer holds the
    // picture, with what the picture carries besides its pixels.
    void finish(bool whole, const pictureTraits& traits = {});

    // Pass's side, from any thread: waits until rows [0, rows) are there.
    // False when `stop` (asked every few milliseconds while waiting) says to
    // stop first. Throws decodingGaveUp when the decoder gave the buffer up.
    bool waitFor(int rows, const std::function<bool()>& stop) const;
    // The picture's traits once the decoder has finished whole; nothing
    // before. Throws decodingGaveUp when it gave the buffer up.
    std::optional<pictureTraits> finishedWhole() const;

private:
    const int total_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    int rows_ = 0;  // at most total_ - 1 until the decoder has finished whole
    bool finished_ = false;
    bool whole_ = false;
    pictureTraits traits_;
};
