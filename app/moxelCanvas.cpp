// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelCanvas.h"

#include "moxelFilterWorker.h"
#include "pictureFile.h"
#include "screenSampling.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QWheelEvent>

#include <cmath>

namespace {

// Work that ends sooner than this shows no busy cursor and no status text.
constexpr int busyDelayMilliseconds = 300;

QString translated(const char* text)
{
    return QCoreApplication::translate("moxelFilterWindow", text);
}

} // namespace

moxelCanvas::moxelCanvas()
    : QLabel(nullptr)
    , worker_(new moxelFilterWorker(parameters_))
{
    setBackgroundRole(QPalette::Shadow);
    setAutoFillBackground(true);

    busyDelay_.setSingleShot(true);
    busyDelay_.setInterval(busyDelayMilliseconds);
    connect(&busyDelay_, &QTimer::timeout, this, &moxelCanvas::showBusy);

    lookUpPicturePlugins(); // here, not on the worker's thread
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread as that thread ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &moxelFilterWorker::reported, this, &moxelCanvas::takeReport);
    connect(worker_, &moxelFilterWorker::progressed, this, &moxelCanvas::takeProgress);
    connect(worker_, &moxelFilterWorker::saved, this, &moxelCanvas::takeSaved);
    connect(worker_, &moxelFilterWorker::saveProgressed, this, &moxelCanvas::takeSaveProgress);
    connect(worker_, &moxelFilterWorker::screenImageReady, this, &moxelCanvas::takeScreenImage);
    thread_.setObjectName(QStringLiteral("moxel filter"));
    thread_.start();
}

moxelCanvas::~moxelCanvas()
{
    // The running pass stops at its next row band; queued requests are refused.
    worker_->shutDown();
    thread_.quit();
    thread_.wait();
}

void moxelCanvas::stopWorking()
{
    worker_->shutDown();
}

int moxelCanvas::passesStarted() const
{
    return worker_->passesStarted();
}

bool moxelCanvas::isBusy() const
{
    return answered_ < latestScreenRequest_ || isSaving();
}

// Every request takes the next ticket; an Open or a change stops the pass
// running now before it is queued, a Save waits for it.
void moxelCanvas::send(workerRequest request)
{
    workStarted();
    request.ticket = ++lastTicket_;
    if (request.supersedes()) {
        latestScreenRequest_ = request.ticket;
        worker_->supersede(request.ticket);
    }
    if (request.what == workerRequest::open)
        openTicket_ = request.ticket;
    if (request.what == workerRequest::save)
        latestSave_ = request.ticket;
    // Moved along: an Open's picture then has no other holder once the worker takes it.
    QMetaObject::invokeMethod(worker_, [worker = worker_, request = std::move(request)]() mutable {
        worker->take(std::move(request));
    }, Qt::QueuedConnection);
}

openedPictureNotes moxelCanvas::pictureToSave() const
{
    if (opening())
        return { openingFile_, {}, {}, openTicket_ };
    return waitingPicture_.value_or(shownPicture_);
}

QString moxelCanvas::pictureFile() const
{
    return pictureToSave().file;
}

void moxelCanvas::requestPass()
{
    if (!hasPicture())
        return;
    send({workerRequest::change, 0, parameters_, pixelSize(), {}, {}, 0, viewFor(workerRequest::change)});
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
    openingName_ = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    openingFile_ = fileName;
    send({workerRequest::open, 0, parameters_, pixelSize(), fileName, std::move(image), 0, viewFor(workerRequest::open)});
}

void moxelCanvas::saveImage(const QString& fileName)
{
    savingName_ = QFileInfo(fileName).fileName();
    savePercent_ = -1;
    // Queued behind every request sent so far: it writes the picture opened
    // last, filtered with the values stored now.
    send({workerRequest::save, 0, parameters_, {}, fileName, {}, pictureToSave().openTicket, {}});
}

// The worker's report is the truth about the screen: the canvas shows its
// record, and after a failure takes back the values that record was made
// with, so the controls, the stored values and the picture agree again.
void moxelCanvas::takeReport(const workerReport& report)
{
    answered_ = std::max(answered_, report.ticket);
    resultParameters_ = report.resultParameters;
    if (report.newResult) {
        QImage shownBefore = std::exchange(resultImage_, report.result);
        // Handed back through the queue, which orders this thread's last
        // reads of its pixels before the worker's next writes.
        if (!shownBefore.isNull())
            QMetaObject::invokeMethod(worker_, [worker = worker_, image = std::move(shownBefore)]() mutable {
                worker->recycle(std::move(image));
            }, Qt::QueuedConnection);
    }
    if (report.newResult || shows_ == screenShows::ahead)
        present(hasImage() ? screenShows::result : screenShows::nothing);
    // A newer request carries newer values and is answered in its turn.
    const bool failed = !report.filterFailure.isEmpty() && report.ticket >= latestScreenRequest_;
    if (failed && hasImage() && parameters_ != resultParameters_) {
        parameters_ = resultParameters_;
        emit parametersRestored(parameters_);
    }
    if (report.opened) {
        view_.showNewPicture();
        shownPicture_ = *report.opened;
    }
    waitingPicture_ = report.waiting;
    // Settled first, so that no busy text stays behind a box about the failure.
    settle();
    if (const std::optional<openedPictureNotes>& opened = report.opened) {
        tellZoom();
        emit pictureOpened(opened->file);
        if (!opened->damage.isEmpty() || !opened->note.isEmpty())
            emit pictureReadInPart(opened->file, opened->damage, opened->note);
    }
    for (const workerReport::refusal& refused : report.refusals)
        emit openFailed(refused.file, refused.reason);
    if (failed)
        emit filterFailed(report.filterFailure);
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
// it. One for an older request is left out.
void moxelCanvas::takeScreenImage(quint64 ticket, const QImage& screen, QSize picture, QPoint origin, double scale)
{
    if (ticket != latestScreenRequest_)
        return;
    aheadImage_ = forScreen(screen);
    aheadPicture_ = picture;
    aheadPlacement_ = { origin, scale };
    present(screenShows::ahead);
}

void moxelCanvas::takeProgress(quint64 ticket, int percent)
{
    if (ticket != latestScreenRequest_)
        return;
    percent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void moxelCanvas::takeSaveProgress(quint64 ticket, int percent)
{
    if (ticket != latestSave_)
        return;
    savePercent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void moxelCanvas::takeSaved(quint64 ticket, const QString& fileName, bool written, const QString& reason)
{
    savesAnswered_ = std::max(savesAnswered_, ticket);
    settle();
    emit saveFinished(fileName, written, reason);
}

void moxelCanvas::workStarted()
{
    percent_ = 0;
    if (!isBusy() && !busyDelay_.isActive() && !showingBusy_)
        busyDelay_.start();
}

void moxelCanvas::showBusy()
{
    if (!isBusy())
        return;
    showingBusy_ = true;
    setCursor(Qt::BusyCursor);
    emit statusChanged(statusText());
}

void moxelCanvas::settle()
{
    if (isBusy()) {
        if (showingBusy_)
            emit statusChanged(statusText());
        return;
    }
    busyDelay_.stop();
    if (showingBusy_) {
        showingBusy_ = false;
        unsetCursor();
        emit statusChanged(QString());
    }
}

QString moxelCanvas::statusText() const
{
    // A save waiting for a pass says only what it saves; its percentage is
    // that of the writing.
    if (isSaving() && savePercent_ < 0)
        return translated("Saving %1\u2026").arg(savingName_);
    if (isSaving())
        return translated("Saving %1\u2026 %2 %").arg(savingName_, QString::number(savePercent_));
    if (opening() && !openingName_.isEmpty())
        // One arg() for both, so that a "%2" in the name stays as it is.
        return translated("Opening %1\u2026 %2 %").arg(openingName_, QString::number(percent_));
    return translated("Filtering\u2026 %1 %").arg(percent_);
}

void moxelCanvas::setBandProbe(std::function<void()> probe)
{
    // Set on the worker's thread, between two requests, never during a pass.
    QMetaObject::invokeMethod(worker_, [worker = worker_, probe = std::move(probe)] {
        worker->setBandProbe(probe);
    }, Qt::BlockingQueuedConnection);
}

void moxelCanvas::setEdgeThreshold(int value)
{
    parameters_.edgeThreshold = value;
    requestPass();
}

void moxelCanvas::setToQuantize(bool value)
{
    parameters_.toQuantize = value;
    requestPass();
}

void moxelCanvas::setQuantizeLevels(int value)
{
    parameters_.quantizeLevels = value;
    requestPass();
}

void moxelCanvas::setDistSigma(int value)
{
    if (!isAcceptedSigma(value))
        return;
    parameters_.distSigma = value;
    requestPass();
}

void moxelCanvas::setColSigma(int value)
{
    if (!isAcceptedSigma(value))
        return;
    parameters_.colSigma = value;
    requestPass();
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
    const viewPlacement now = viewFor(opening() ? workerRequest::open : workerRequest::change)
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

// Made afresh from what the canvas shows, for its pixels now. A result is
// sampled as the worker samples its screen images, so that a screen image
// and the full result it stands for are the same pixels; a zero-sized
// canvas gets a null image, and paintEvent draws nothing.
void moxelCanvas::makeDisplayImage()
{
    displayOrigin_ = QPoint();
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
        displayImage_ = forScreen(view_.current() == canvasView::mode::stretched
                                      ? sampledImage(resultImage_, sampledGrid(resultImage_.size(), pixelSize()))
                                      : viewOf(resultImage_));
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
    if (displayImage_.isNull())
        return;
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
