// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "stageBuffers.h"

#include <utility>

namespace {

// The memory there is when it serves `size` and nobody else holds it, else
// new memory for it.
workingBlock memoryFor(const workingBlock& kept, cv::Size size, int type)
{
    const size_t bytes = workingBlock::bytesFor(size, type);
    return kept.serves(bytes) && kept.isFree() ? kept : workingBlock(bytes);
}

} // namespace

void stageBuffers::claim(quint64 picture, cv::Size workingSize)
{
    // A repeated claim keeps the stages already computed; the same picture at another size is laid
    // out anew.
    if (picture == picture_ && smoothedImage.size() == workingSize)
        return;
    // All new memory first: only then is anything given up.
    workingBlock smoothed = memoryFor(smoothedMemory_, workingSize, CV_8UC3);
    workingBlock strength = memoryFor(edgeMaxMemory_, workingSize, CV_16UC1);
    workingBlock mask = memoryFor(edgeMaskMemory_, workingSize, CV_8UC1);
    smoothedImage = smoothed.matView(workingSize, CV_8UC3);
    edgeMax = strength.matView(workingSize, CV_16UC1);
    edgeMask = mask.matView(workingSize, CV_8UC1);
    // The old layer belongs to the previous claim. Its memory stays in colorMemory_, where it can
    // still be lent or claimed.
    colorImage = cv::Mat();
    smoothedMemory_ = std::move(smoothed);
    edgeMaxMemory_ = std::move(strength);
    edgeMaskMemory_ = std::move(mask);
    colourKept_ = false;
    picture_ = picture;
}

bool stageBuffers::claimColourLayer()
{
    // The size comes from the smoothed image, so claim() has to run first.
    const cv::Size size = smoothedImage.size();
    if (!colorMemory_.serves(workingBlock::bytesFor(size, CV_8UC3)) || !colorMemory_.isFree())
        return false;
    colorImage = colorMemory_.matView(size, CV_8UC3);
    colourKept_ = true;
    return true;
}

workingBlock stageBuffers::lendColourMemory()
{
    // Returns before anything changes, so a refused loan leaves a kept layer intact.
    if (colorMemory_.capacity() == 0 || !colorMemory_.isFree())
        return {};
    // The borrower will overwrite these pixels, so the layer and its view are given up before the
    // loan.
    colourKept_ = false;
    colorImage = cv::Mat();
    return colorMemory_.lentTo(blockHolder::picture);
}

void stageBuffers::offerColourMemory(workingBlock memory)
{
    const size_t bytes = workingBlock::bytesFor(smoothedImage.size(), CV_8UC3);
    // Refused while a layer is kept, while idle colour memory is already there, even if too small,
    // or when the offered block does not serve the working size.
    if (colourKept_ || (colorMemory_.capacity() > 0 && colorMemory_.isFree()) || !memory.serves(bytes))
        return;
    colorMemory_ = memory.kept();
    // The old view would not lie on the memory just taken over.
    colorImage = cv::Mat();
}

void stageBuffers::prepareColourMemory(cv::Size workingSize)
{
    const size_t bytes = workingBlock::bytesFor(workingSize, CV_8UC3);
    const bool kept = colorMemory_.serves(bytes) && colorMemory_.isFree();
    // A kept layer counts as ready too, since lendColourMemory() can give it up.
    if (colourKept_ || kept)
        return;
    // Allocated and touched before the assignment, so a failed allocation leaves the present
    // colour memory in place.
    workingBlock color(bytes);
    color.touchPages();
    colorMemory_ = std::move(color);
    colorImage = cv::Mat();
}
