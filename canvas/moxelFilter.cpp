/*
 * Runs a picture through a fixed chain of stages: smoothing, edge strength, outline mask, colour
 * layer, and the composite of the last two. setImage builds a full set of buffers and swaps it in;
 * from then on the setters rerun as little as they can. A sigma change repeats the whole chain,
 * while a threshold or quantization change redoes one stage from the kept intermediates and then
 * the composite. Parameters set before the first picture are only stored and take effect when one
 * arrives.
 */
#include "moxelFilter.h"

#include "edgeStrength.h"
#include "imageBridge.h"
#include "quantize.h"
#include "recompose.h"
#include "workingMemory.h"

#include <QImageWriter>
#include <QSaveFile>
#include <opencv2/imgproc.hpp>

#include <stdexcept>

moxelFilter::buffers moxelFilter::prepareBuffers(QImage& image)
{
    cv::Mat bgraImage = qImageToIpl(image);
    const int extraColumns = workingWidth(bgraImage.cols) - bgraImage.cols;
    if (extraColumns > 0)
        bgraImage = padImage(bgraImage, extraColumns, 'R');
    const cv::Size size = bgraImage.size();

    buffers b;
    b.sourceImage = allocateWorkingMat(size, CV_8UC3);
    // The destination already has the right size and type, so cvtColor fills the allocated memory
    // instead of replacing it.
    cv::cvtColor(bgraImage, b.sourceImage, cv::COLOR_BGRA2BGR);
    b.smoothedImage = allocateWorkingMat(size, CV_8UC3);
    b.edgeMax = allocateWorkingMat(size, CV_16UC1);
    b.edgeMask = allocateWorkingMat(size, CV_8UC1);
    b.colorImage = allocateWorkingMat(size, CV_8UC3);
    b.resultImage = allocateWorkingImage(QSize(size.width, size.height), QImage::Format_RGB888);
    return b;
}

void moxelFilter::smooth(buffers& b, const filterParameters& p)
{
    // distSigma is passed as the pixel diameter of the window, and colSigma serves as both the
    // colour and the space sigma.
    cv::bilateralFilter(b.sourceImage, b.smoothedImage, p.distSigma, p.colSigma, p.colSigma);
}

void moxelFilter::findEdges(buffers& b)
{
    edgeStrength(b.smoothedImage, b.edgeMax);
}

void moxelFilter::threshold(buffers& b, const filterParameters& p)
{
    outlineMask(b.edgeMax, p.edgeThreshold, b.edgeMask);
}

void moxelFilter::colorLayer(buffers& b, const filterParameters& p)
{
    if (p.toQuantize)
        quantize(b.smoothedImage, p.quantizeLevels, b.colorImage);
    else
        b.smoothedImage.copyTo(b.colorImage);
}

// The result is rewritten in place; only when someone still holds a copy of
// the previous result does a pass need a fresh image, and then it gets it
// before any buffer changes, so running out of memory there changes nothing.
void moxelFilter::makeResultWritable(buffers& b)
{
    if (b.resultImage.isDetached())
        return;
    // The old pixels need not be copied across, because recompose writes every pixel of the
    // result.
    b.resultImage = allocateWorkingImage(b.resultImage.size(), QImage::Format_RGB888);
}

void moxelFilter::recompose(buffers& b)
{
    composeResult(b.colorImage, b.edgeMask, b.resultImage);
}

void moxelFilter::applyFilter(buffers& b, const filterParameters& p)
{
    makeResultWritable(b);
    smooth(b, p);
    findEdges(b);
    threshold(b, p);
    colorLayer(b, p);
    recompose(b);
}

void moxelFilter::setImage(QImage image)
{
    if (image.isNull())
        throw std::invalid_argument("moxelFilter::setImage: null image");
    // The work goes into separate buffers, so if a stage throws, the previous picture and its
    // result stay in place.
    buffers fresh = prepareBuffers(image);
    applyFilter(fresh, parameters_);
    std::swap(buffers_, fresh);
    hasImage_ = true;
}

bool moxelFilter::runFullPassWith(const filterParameters& next)
{
    // The bilateral filter allocates its own scratch before it writes
    // anything, so if it throws, the stored parameter and buffers still agree.
    if (hasImage_)
        applyFilter(buffers_, next);
    parameters_ = next;
    return true;
}

bool moxelFilter::setDistSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.distSigma = value;
    return runFullPassWith(next);
}

bool moxelFilter::setColSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.colSigma = value;
    return runFullPassWith(next);
}

// The partial passes: only the stage the parameter feeds, then recompose.
void moxelFilter::rerunStage(const filterParameters& next, stageFunction stage)
{
    if (hasImage_) {
        makeResultWritable(buffers_);
        // The stage reads smoothedImage or edgeMax as the last full pass left them, so neither may
        // be altered between passes.
        stage(buffers_, next);
        recompose(buffers_);
    }
    parameters_ = next;
}

void moxelFilter::setEdgeThreshold(int value)
{
    filterParameters next = parameters_;
    next.edgeThreshold = value;
    rerunStage(next, threshold);
}

void moxelFilter::setToQuantize(bool value)
{
    filterParameters next = parameters_;
    next.toQuantize = value;
    rerunStage(next, colorLayer);
}

void moxelFilter::setQuantizeLevels(int value)
{
    filterParameters next = parameters_;
    next.quantizeLevels = value;
    rerunStage(next, colorLayer);
}

bool moxelFilter::saveImage(const QString& fileName) const
{
    if (!hasImage_)
        return false;
    // Only the suffix decides: "a.BMP" is written as BMP, while "a.jpg" gets PNG data.
    const bool bmp = fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file untouched.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QImageWriter writer(&file, bmp ? "BMP" : "PNG");
    if (!bmp)
        writer.setQuality(100);
    if (!writer.write(buffers_.resultImage)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
