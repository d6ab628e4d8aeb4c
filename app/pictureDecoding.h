// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "arrivingRows.h"
#include "pictureFile.h"
#include "workingMemory.h"

#include <QString>
#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

// Reads a picture file for the filter on a thread of its own, so that the
// first pass can work on the rows a decoder has written while it writes the
// rest (a JPEG read top-down by our decoder); any other picture is simply
// read there while its Open waits. The thread ends with the reading: the
// destructor waits for it.
class pictureDecoding {
public:
    // Starts reading `fileName`, into a source buffer laid on `memory` when
    // it serves (sourceBufferOn()). `progress` hears the fraction decoded, on
    // the reading thread, until rows arrive for a pass; `stopRequested`,
    // asked there too, gives up a reading that can be given up (our JPEG
    // decoder's), which then ends with readingStopped.
    pictureDecoding(const QString& fileName, workingBlock memory, std::function<void(double)> progress,
                    std::function<bool()> stopRequested);
    ~pictureDecoding();
    pictureDecoding(const pictureDecoding&) = delete;
    pictureDecoding& operator=(const pictureDecoding&) = delete;

    // Waits until the decoder has written its first rows into the source
    // buffer from the top, and returns that buffer (rows() follows it from
    // there), or until the reading has ended (an empty matrix: take the
    // reading with reading()). A buffer its decoder has already given up is
    // not handed out: its memory serves the picture read instead.
    cv::Mat waitForFirstRows();
    int pictureWidth() const { return pictureWidth_; } // the picture's own, within the buffer's width
    std::shared_ptr<arrivingRows> rows() const { return rows_; }

    // Waits until the reading has ended and hands it over: the same buffer
    // when the decoder finished it, another picture when it gave it up and
    // another reader took over. Rethrows what reading threw (memory).
    workingPictureReading reading();

private:
    void read(const QString& fileName);

    const std::function<void(double)> progress_;
    const std::function<bool()> stopRequested_;
    workingBlock memory_;  // the reading thread's until the buffer is made
    std::atomic<bool> rowsArrivingSeen_ { false };
    std::mutex mutex_;
    std::condition_variable changed_;
    bool rowsArriving_ = false;
    bool ended_ = false;
    // Set by the reading thread before it tells of the first rows, read by
    // the Open after it has heard of them.
    cv::Mat buffer_;
    int pictureWidth_ = 0;
    std::shared_ptr<arrivingRows> rows_;
    workingPictureReading reading_;
    std::exception_ptr failure_;
    std::thread thread_;
};
