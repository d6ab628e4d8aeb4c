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
// the smoothed colours themselves. That memory does a second job: the next
// picture's source buffer is laid on it (lendColourMemory()), the quantized
// layer it kept being given up, and the source buffer of the picture before
// then takes its place (offerColourMemory()). So every Open writes its
// picture into memory already touched, whatever the values. A pass whose
// colour layer has no memory ready quantizes as it composes, keeping no layer.
class stageBuffers {
public:
    bool heldBy(quint64 picture) const { return picture_ == picture; }

    // Lays the buffers but the colour layer out for `picture` at
    // `workingSize`, on the memory there is when it serves
    // (workingBlock::serves), else on new memory. Strong guarantee: throws
    // std::bad_alloc with the buffers, their memory and their holder as
    // they were.
    void claim(quint64 picture, cv::Size workingSize);
    // Lays the colour layer out for a quantized layer on the colour memory,
    // when that has been made ready for the working size
    // (prepareColourMemory()) and nobody else holds it; the layer it holds is
    // kept from then on. False, with nothing changed, otherwise.
    bool claimColourLayer();
    // The colour layer is the smoothed colours: its memory is idle.
    void releaseColourLayer() { colourKept_ = false; }
    bool keepsColourLayer() const { return colourKept_; }

    // The colour memory, lent to the next picture's source buffer (held by
    // blockHolder::picture until the borrower and every buffer laid on it
    // let go): a quantized layer kept there is given up (keepsColourLayer()
    // turns false). An empty block when there is none or a picture holds it.
    workingBlock lendColourMemory();
    // The memory of a source buffer let go (its lease ends with `memory`,
    // the colour layer keeps it without one): it becomes the colour layer's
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
    bool colourKept_ = false;  // colorImage holds the holder's quantized layer
    quint64 picture_ = 0;
};
