// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelCanvas.h"

#include "screenSampling.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <cmath>

moxelCanvas::moxelCanvas()
    : QLabel(nullptr)
{
    setBackgroundRole(QPalette::Shadow);
    setAutoFillBackground(true);

    connect(&session_, &filterSession::screenReported, this, &moxelCanvas::takeReport);
    connect(&session_, &filterSession::screenImageCame, this, &moxelCanvas::takeScreenImage);
    connect(&session_, &filterSession::originalReady, this, &moxelCanvas::takeOriginal);
    connect(&session_, &filterSession::busyShown, this, &moxelCanvas::showBusy);
    connect(&session_, &filterSession::filterFailed, this, &moxelCanvas::filterFailed);
    connect(&session_, &filterSession::parametersRestored, this, &moxelCanvas::parametersRestored);
    connect(&session_, &filterSession::openFailed, this, &moxelCanvas::openFailed);
    connect(&session_, &filterSession::pictureReadInPart, this, &moxelCanvas::pictureReadInPart);
    connect(&session_, &filterSession::saveFinished, this, &moxelCanvas::saveFinished);
    connect(&session_, &filterSession::pictureOpened, this, &moxelCanvas::pictureOpened);
    connect(&session_, &filterSession::statusChanged, this, &moxelCanvas::statusChanged);
}

moxelCanvas::~moxelCanvas() = default;

void moxelCanvas::requestPass(const filterParameters& wanted)
{
    session_.change(wanted, pixelSize(), viewFor(workerRequest::change));
}

void moxelCanvas::openFile(const QString& fileName)
{
    requestOpen(fileName, QImage());
}

void moxelCanvas::setImage(QImage image)
{
    requestOpen(QString(), std::move(image));
}

void moxelCanvas::requestOpen(const QString& fileName, QImage image)
{
    session_.open(fileName, std::move(image), pixelSize(), viewFor(workerRequest::open));
}

void moxelCanvas::saveImage(const QString& fileName)
{
    session_.save(fileName);
}

// What the session passes on of a report: the result to show, and a new
// picture's place in the view.
void moxelCanvas::takeReport(const workerReport& report)
{
    if (report.newResult)
        session_.recycle(std::exchange(resultImage_, report.result));
    if (report.opened) {
        view_.showNewPicture();
        if (originalWanted_)
            askForOriginal();
    }
    if (report.newResult || shows_ == screenShows::ahead)
        present(hasImage() ? screenShows::result : screenShows::nothing);
    if (report.opened)
        tellZoom();
}

namespace {

// A picture in a colour space other than sRGB (a phone's Display P3, a
// camera's Adobe RGB) is shown as colour-managed viewers show it: converted
// for a screen taken as sRGB. The result and the saved file keep the stored
// values and the profile that gives them their meaning.
QImage forScreen(QImage shown)
{
    const QColorSpace space = shown.colorSpace();
    if (space.isValid() && space != QColorSpace(QColorSpace::SRgb))
        shown.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return shown;
}

} // namespace

// The exact picture for the latest Open or change, ahead of its full
// result: shown at once, until that result (or a newer request's) replaces
// it.
void moxelCanvas::takeScreenImage(const QImage& screen, QSize picture, QPoint origin, double scale)
{
    aheadImage_ = forScreen(screen);
    aheadPicture_ = picture;
    aheadPlacement_ = { origin, scale };
    present(screenShows::ahead);
}

void moxelCanvas::askForOriginal()
{
    original_ = QImage();
    session_.askForOriginal();
}

// The original of the picture on screen: one of a picture since replaced is
// left out, the newer one's having been asked for with its report.
void moxelCanvas::takeOriginal(quint64 openTicket, const QImage& original, const QString& failure)
{
    if (!originalWanted_)
        return;
    if (!failure.isEmpty()) {
        toggleOriginal();
        emit filterFailed(failure);
        return;
    }
    if (original.isNull() || openTicket != session_.shownPicture().openTicket)
        return;
    original_ = original;
    present(shows_);
}

bool moxelCanvas::originalOnScreen() const
{
    return originalWanted_ && !original_.isNull() && hasImage();
}

void moxelCanvas::toggleOriginal()
{
    if (!originalWanted_ && !hasImage())
        return;
    originalWanted_ = !originalWanted_;
    if (originalWanted_)
        askForOriginal();
    else
        original_ = QImage();
    present(shows_);
}

void moxelCanvas::showBusy(bool busy)
{
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void moxelCanvas::setEdgeThreshold(int value)
{
    filterParameters wanted = parameters();
    wanted.edgeThreshold = value;
    requestPass(wanted);
}

void moxelCanvas::setToQuantize(bool value)
{
    filterParameters wanted = parameters();
    wanted.toQuantize = value;
    requestPass(wanted);
}

void moxelCanvas::setQuantizeLevels(int value)
{
    filterParameters wanted = parameters();
    wanted.quantizeLevels = value;
    requestPass(wanted);
}

void moxelCanvas::setDistSigma(int value)
{
    if (!isAcceptedSigma(value))
        return;
    filterParameters wanted = parameters();
    wanted.distSigma = value;
    requestPass(wanted);
}

void moxelCanvas::setColSigma(int value)
{
    if (!isAcceptedSigma(value))
        return;
    filterParameters wanted = parameters();
    wanted.colSigma = value;
    requestPass(wanted);
}

QSize moxelCanvas::pixelSize() const
{
    return devicePixelSize(size(), devicePixelRatio());
}

void moxelCanvas::present(screenShows what)
{
    shows_ = what;
    makeDisplayImage();
    repaint();
}

canvasView moxelCanvas::viewFor(workerRequest::kind what) const
{
    canvasView view = view_;
    if (what == workerRequest::open)
        view.showNewPicture();
    return view;
}

bool moxelCanvas::placeAhead()
{
    const bool stretched = view_.current() == canvasView::mode::stretched;
    if (aheadPicture_.isEmpty())
        return stretched;
    if (stretched)
        return false;
    const viewPlacement now = viewFor(session_.opening() ? workerRequest::open : workerRequest::change)
                                  .placement(aheadPicture_, pixelSize());
    const viewSampling shown = sampledView(aheadPicture_, pixelSize(), now);
    if (now.origin != aheadPlacement_.origin || now.scale != aheadPlacement_.scale
        || shown.area.size() != aheadImage_.size())
        return false;
    displayOrigin_ = shown.area.topLeft();
    return true;
}

// What the canvas shows of `picture` in a view that keeps its shape, from
// displayOrigin_ on: below 100 % each screen pixel averages the pixels it
// covers, as the saved file looks that small; at 100 % and above each
// shows the pixel under it, in crisp squares.
QImage moxelCanvas::viewOf(const QImage& picture)
{
    const viewPlacement placement = view_.placement(picture.size(), pixelSize());
    const viewSampling shown = sampledView(picture.size(), pixelSize(), placement);
    displayOrigin_ = shown.area.topLeft();
    if (shown.area.isEmpty())
        return {};
    if (placement.scale >= 1.0)
        return sampledImage(picture, shown.grid);
    const QSize reducedSize(int(std::lround(picture.width() * placement.scale)),
                            int(std::lround(picture.height() * placement.scale)));
    if (reduced_.size() != reducedSize || reducedFrom_ != picture.cacheKey()) {
        reduced_ = areaReduced(picture, reducedSize);
        reducedFrom_ = picture.cacheKey();
    }
    return reduced_.copy(shown.area.translated(-placement.origin));
}

QImage moxelCanvas::viewed(const QImage& picture)
{
    if (view_.current() == canvasView::mode::stretched)
        return sampledImage(picture, sampledGrid(picture.size(), pixelSize()));
    return viewOf(picture);
}

// Made afresh from what the canvas shows, for its pixels now. A result is
// sampled as the worker samples its screen images, so that a screen image
// and the full result it stands for are the same pixels; a zero-sized
// canvas gets a null image, and paintEvent draws nothing.
void moxelCanvas::makeDisplayImage()
{
    displayOrigin_ = QPoint();
    const bool original = originalOnScreen();
    if (original != originalTold_) {
        originalTold_ = original;
        emit originalShown(original);
    }
    if (original) {
        displayImage_ = forScreen(viewed(original_));
        displayImage_.setDevicePixelRatio(devicePixelRatio());
        return;
    }
    // A view changed since the picture ahead was made goes back to the result.
    if (shows_ == screenShows::ahead && !placeAhead())
        shows_ = hasImage() ? screenShows::result : screenShows::nothing;
    if (shows_ != screenShows::result)
        reduced_ = QImage();
    switch (shows_) {
    case screenShows::nothing:
        aheadImage_ = QImage();
        displayImage_ = QImage();
        break;
    case screenShows::result:
        aheadImage_ = QImage();
        displayImage_ = forScreen(viewed(resultImage_));
        break;
    case screenShows::ahead:
        // Until its result comes, a resized canvas stretches it rather than
        // going blank or back to an older picture.
        displayImage_ = !aheadPicture_.isEmpty() || aheadImage_.size() == pixelSize() || pixelSize().isEmpty()
            ? aheadImage_
            : aheadImage_.scaled(pixelSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        break;
    }
    displayImage_.setDevicePixelRatio(devicePixelRatio());
}

void moxelCanvas::resizeEvent(QResizeEvent*)
{
    if (shows_ != screenShows::nothing)
        present(shows_);
    if (hasImage())
        tellZoom();
}

void moxelCanvas::paintEvent(QPaintEvent*)
{
    // The window moved to a screen of another scaling: made afresh for its pixels.
    if (!displayImage_.isNull() && displayImage_.devicePixelRatio() != devicePixelRatio())
        makeDisplayImage();
    QPainter painter(this);
    // A view that keeps the picture's shape leaves margins in the window's colour.
    if (view_.current() != canvasView::mode::stretched && !displayImage_.isNull())
        painter.fillRect(rect(), palette().window());
    if (displayImage_.isNull()) {
        if (!hasPicture()) {
            // The empty canvas says how to begin.
            painter.setPen(palette().color(QPalette::Light));
            painter.drawText(rect().marginsRemoved(QMargins(12, 12, 12, 12)), Qt::AlignCenter | Qt::TextWordWrap,
                QCoreApplication::translate("moxelFilterWindow", "Open a picture with Ctrl+O, or drop one here"));
        }
        return;
    }
    painter.drawImage(QPointF(displayOrigin_) / devicePixelRatio(), displayImage_);
}

std::optional<QPointF> moxelCanvas::pointerOnCanvas() const
{
    const QPoint at = mapFromGlobal(QCursor::pos());
    if (!underMouse() || !rect().contains(at))
        return std::nullopt;
    return QPointF(at) * devicePixelRatio();
}

void moxelCanvas::viewChanged()
{
    if (hasImage())
        present(shows_ == screenShows::nothing ? screenShows::result : shows_);
    tellZoom();
}

void moxelCanvas::tellZoom()
{
    emit zoomChanged(view_.zoomText(resultImage_.size(), pixelSize()));
}

void moxelCanvas::showActualPixels()
{
    view_.showActualPixels(resultImage_.size(), pixelSize(), pointerOnCanvas());
    viewChanged();
}

void moxelCanvas::toggleFit()
{
    view_.toggleFit();
    viewChanged();
}

void moxelCanvas::zoomIn()
{
    view_.zoomIn(resultImage_.size(), pixelSize(), pointerOnCanvas());
    viewChanged();
}

void moxelCanvas::zoomOut()
{
    view_.zoomOut(resultImage_.size(), pixelSize(), pointerOnCanvas());
    viewChanged();
}

void moxelCanvas::wheelEvent(QWheelEvent* event)
{
    const int notches = event->angleDelta().y();
    if (notches == 0 || !hasImage()) {
        event->ignore();
        return;
    }
    const QPointF at = event->position() * devicePixelRatio();
    if (notches > 0)
        view_.zoomIn(resultImage_.size(), pixelSize(), at);
    else
        view_.zoomOut(resultImage_.size(), pixelSize(), at);
    viewChanged();
    event->accept();
}

void moxelCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && view_.canPan(resultImage_.size(), pixelSize()))
        dragFrom_ = event->position();
}

void moxelCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragFrom_)
        return;
    const QPointF moved = (event->position() - *dragFrom_) * devicePixelRatio();
    dragFrom_ = event->position();
    view_.panBy(moved, resultImage_.size(), pixelSize());
    if (hasImage())
        present(shows_);
}

void moxelCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragFrom_.reset();
}
