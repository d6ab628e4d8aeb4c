#include "moxelCanvas.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPalette>

#include <opencv2/core.hpp>

moxelCanvas::moxelCanvas()
    : QLabel(nullptr)
{
    setBackgroundRole(QPalette::Shadow);
    setAutoFillBackground(true);
}

moxelCanvas::~moxelCanvas() = default;

void moxelCanvas::setImage(QImage image)
{
    filter.setImage(std::move(image));
    refreshDisplay();
}

bool moxelCanvas::saveImage(QString fileName, QString* errorString)
{
    return filter.saveImage(fileName, errorString);
}

// A slot must never let an exception into the event loop: a pass that runs
// out of memory leaves the last result showing and tells the window.
template <typename Pass>
void moxelCanvas::runPass(Pass pass)
{
    try {
        if (pass() && filter.hasImage())
            refreshDisplay();
    } catch (const std::exception& error) {
        emit filterFailed(failureReason(error));
    }
}

QString moxelCanvas::failureReason(const std::exception& error)
{
    // The window shows these texts, so they are translated in its context.
    const auto* opencvError = dynamic_cast<const cv::Exception*>(&error);
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error)
        || (opencvError && opencvError->code == cv::Error::StsNoMem);
    return outOfMemory ? QCoreApplication::translate("moxelFilterWindow", "Not enough memory to filter this picture.")
                       : QCoreApplication::translate("moxelFilterWindow", "The picture could not be filtered.");
}

void moxelCanvas::setEdgeThreshold(int value)
{
    runPass([&] { filter.setEdgeThreshold(value); return true; });
}

void moxelCanvas::setToQuantize(bool value)
{
    runPass([&] { filter.setToQuantize(value); return true; });
}

void moxelCanvas::setQuantizeLevels(int value)
{
    runPass([&] { filter.setQuantizeLevels(value); return true; });
}

void moxelCanvas::setDistSigma(int value)
{
    runPass([&] { return filter.setDistSigma(value); });
}

void moxelCanvas::setColSigma(int value)
{
    runPass([&] { return filter.setColSigma(value); });
}

void moxelCanvas::refreshDisplay()
{
    // scaled() gives a null image for a zero-sized canvas; paintEvent then
    // draws nothing.
    displayImage_ = resultImage().scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    repaint();
}

void moxelCanvas::resizeEvent(QResizeEvent*)
{
    if (hasImage())
        refreshDisplay();
}

void moxelCanvas::paintEvent(QPaintEvent*)
{
    if (!hasImage())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0.0, 0.0), displayImage_);
}
