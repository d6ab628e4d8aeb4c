// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "workingMemory.h"

#include <QtGlobal>
#include <opencv2/core.hpp>

// The buffers between a picture and its result (smoothed colours, edge
// strength, outline, colour layer), kept from one picture to the next. They
// hold the stages of one picture at a time, the one that claimed them last;
// another picture's claim makes that picture's stages stale, which its
// owner learns from heldBy().
class stageBuffers {
public:
    bool heldBy(quint64 picture) const { return picture_ == picture; }

    // Lays the buffers out for `picture` at `workingSize`, on the memory
    // there is when it serves (workingBlock::serves), else on new memory.
    // Strong guarantee: throws std::bad_alloc with the buffers, their memory
    // and their holder as they were.
    void claim(quint64 picture, cv::Size workingSize);

    // Views for the holder, each at its working size.
    cv::Mat smoothedImage;  // CV_8UC3
    cv::Mat edgeMax;        // CV_16UC1
    cv::Mat edgeMask;       // CV_8UC1
    cv::Mat colorImage;     // CV_8UC3

private:
    workingBlock smoothedMemory_;
    workingBlock edgeMaxMemory_;
    workingBlock edgeMaskMemory_;
    workingBlock colorMemory_;
    quint64 picture_ = 0;
};
