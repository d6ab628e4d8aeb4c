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
//
// Only a quantized colour layer needs memory of its own: the plain one is
// the smoothed colours themselves. While none is kept, the colour layer's
// memory is idle, and the next picture's source buffer may be laid on it
// (idleColourMemory()); the source buffer of the picture before then takes
// its place (offerColourMemory()). So an Open with quantization off, the
// usual case, writes its picture into memory already touched.
class stageBuffers {
public:
    bool heldBy(quint64 picture) const { return picture_ == picture; }

    // Lays the buffers but the colour layer out for `picture` at
    // `workingSize`, on the memory there is when it serves
    // (workingBlock::serves), else on new memory. Strong guarantee: throws
    // std::bad_alloc with the buffers, their memory and their holder as
    // they were.
    void claim(quint64 picture, cv::Size workingSize);
    // Lays the colour layer out for a quantized layer, on memory nobody else
    // holds; the layer it holds is kept from then on. Strong guarantee.
    void claimColourLayer();
    // The colour layer is the smoothed colours: its memory is idle.
    void releaseColourLayer() { colourKept_ = false; }
    bool keepsColourLayer() const { return colourKept_; }

    // The colour layer's memory when it is idle and nobody else holds it;
    // an empty block otherwise.
    workingBlock idleColourMemory() const;
    // The memory of a source buffer let go: it becomes the colour layer's
    // when that one's memory went to another source buffer, or there is
    // none, and it serves the stages' working size.
    void offerColourMemory(workingBlock memory);
    // Makes sure the colour layer has memory for `workingSize`, its pages
    // touched, so that the next picture's source buffer can be laid on it.
    // Throws std::bad_alloc.
    void prepareColourMemory(cv::Size workingSize);

    // Views for the holder, each at its working size.
    cv::Mat smoothedImage;  // CV_8UC3
    cv::Mat edgeMax;        // CV_16UC1
    cv::Mat edgeMask;       // CV_8UC1
    cv::Mat colorImage;     // CV_8UC3, the quantized colour layer (empty until claimed)

private:
    workingBlock smoothedMemory_;
    workingBlock edgeMaxMemory_;
    workingBlock edgeMaskMemory_;
    workingBlock colorMemory_;
    bool colourKept_ = false;     // colorImage holds the holder's quantized layer
    bool colourTouched_ = false;  // every page of colorMemory_ has been written
    quint64 picture_ = 0;
};
