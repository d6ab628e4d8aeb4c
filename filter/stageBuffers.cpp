// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "stageBuffers.h"

#include <utility>

namespace {

// The memory there is when it serves `size`, else new memory for it.
workingBlock memoryFor(const workingBlock& kept, cv::Size size, int type)
{
    const size_t bytes = workingBlock::bytesFor(size, type);
    return kept.serves(bytes) ? kept : workingBlock(bytes);
}

} // namespace

void stageBuffers::claim(quint64 picture, cv::Size workingSize)
{
    if (picture == picture_ && smoothedImage.size() == workingSize)
        return;
    // All new memory first: only then is anything given up.
    workingBlock smoothed = memoryFor(smoothedMemory_, workingSize, CV_8UC3);
    workingBlock strength = memoryFor(edgeMaxMemory_, workingSize, CV_16UC1);
    workingBlock mask = memoryFor(edgeMaskMemory_, workingSize, CV_8UC1);
    workingBlock color = memoryFor(colorMemory_, workingSize, CV_8UC3);
    smoothedImage = smoothed.matView(workingSize, CV_8UC3);
    edgeMax = strength.matView(workingSize, CV_16UC1);
    edgeMask = mask.matView(workingSize, CV_8UC1);
    colorImage = color.matView(workingSize, CV_8UC3);
    smoothedMemory_ = std::move(smoothed);
    edgeMaxMemory_ = std::move(strength);
    edgeMaskMemory_ = std::move(mask);
    colorMemory_ = std::move(color);
    picture_ = picture;
}
