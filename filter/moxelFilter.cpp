#include "moxelFilter.h"

#include "bilateralFilter.h"
#include "edgeStrength.h"
#include "imageBridge.h"
#include "quantize.h"
#include "recompose.h"
#include "rowStrips.h"
#include "workingMemory.h"

#include <QImageWriter>
#include <QSaveFile>
#include <opencv2/imgproc.hpp>

#include <optional>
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
    bilateralSmooth(b.sourceImage, b.smoothedImage, p.distSigma, p.colSigma, p.colSigma);
}

// The result is rewritten in place; only when someone still holds a copy of
// the previous result does a pass need a fresh image, and then it gets it
// before any buffer changes, so running out of memory there changes nothing.
void moxelFilter::makeResultWritable(buffers& b)
{
    if (!b.resultImage.isDetached())
        b.resultImage = allocateWorkingImage(b.resultImage.size(), QImage::Format_RGB888);
}

void moxelFilter::run(buffers& b, const filterParameters& p, pass which)
{
    makeResultWritable(b);
    if (which == pass::full)
        smooth(b, p);

    const bool edges = which == pass::full;
    const bool outline = which != pass::colourLayer;
    const bool colour = which != pass::threshold;
    std::optional<toneQuantizer> quantizer;
    if (colour && p.toQuantize)
        quantizer.emplace(p.quantizeLevels);
    cv::Mat result = rgb888Header(b.resultImage);

    // After smoothing, the stages run band by band, so that a band's rows go
    // from edge strength to result while they are still in cache.
    forEachRowStrip(b.smoothedImage.rows, [&](const cv::Range& rows) {
        if (edges)
            edgeStrength(b.smoothedImage, b.edgeMax, rows);
        if (outline)
            outlineMask(b.edgeMax, p.edgeThreshold, b.edgeMask, rows);
        if (quantizer)
            quantizer->apply(b.smoothedImage, b.colorImage, rows);
        else if (colour)
            b.smoothedImage.rowRange(rows).copyTo(b.colorImage.rowRange(rows));
        recompose(b.colorImage, b.edgeMask, result, rows);
    });
}

void moxelFilter::setImage(QImage image)
{
    if (image.isNull())
        throw std::invalid_argument("moxelFilter::setImage: null image");
    buffers fresh = prepareBuffers(image);
    image = QImage();  // the picture now lives in sourceImage; free it before the pass
    run(fresh, parameters_, pass::full);
    std::swap(buffers_, fresh);
    hasImage_ = true;
}

bool moxelFilter::applyFilter(const filterParameters& next)
{
    // The large allocations of a pass (the bilateral filter's scratch, a
    // fresh result) happen before any buffer is written, and the parameter is
    // stored only once the pass has run: a pass refused for want of memory
    // leaves parameters, buffers and result as they were.
    if (hasImage_)
        run(buffers_, next, pass::full);
    parameters_ = next;
    return true;
}

bool moxelFilter::setDistSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.distSigma = value;
    return applyFilter(next);
}

bool moxelFilter::setColSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.colSigma = value;
    return applyFilter(next);
}

// The partial passes: only the stage the parameter feeds, then the result.
void moxelFilter::rerun(const filterParameters& next, pass which)
{
    if (hasImage_)
        run(buffers_, next, which);
    parameters_ = next;
}

void moxelFilter::setEdgeThreshold(int value)
{
    filterParameters next = parameters_;
    next.edgeThreshold = value;
    rerun(next, pass::threshold);
}

void moxelFilter::setToQuantize(bool value)
{
    filterParameters next = parameters_;
    next.toQuantize = value;
    rerun(next, pass::colourLayer);
}

void moxelFilter::setQuantizeLevels(int value)
{
    filterParameters next = parameters_;
    next.quantizeLevels = value;
    rerun(next, pass::colourLayer);
}

bool moxelFilter::saveImage(const QString& fileName) const
{
    if (!hasImage_)
        return false;
    const bool bmp = fileName.endsWith(QLatin1String(".bmp"), Qt::CaseInsensitive);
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
