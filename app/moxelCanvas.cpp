// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelCanvas.h"

#include "moxelFilterWorker.h"
#include "pictureFile.h"
#include "screenSampling.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPalette>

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
    return answered_ < requested_ || isSaving();
}

quint64 moxelCanvas::nextTicket()
{
    workStarted();
    requested_ += 1;
    // Before the request is queued, so the pass running now stops at once.
    worker_->supersede(requested_);
    return requested_;
}

void moxelCanvas::requestPass()
{
    if (!hasPicture())
        return;
    const quint64 ticket = nextTicket();
    QMetaObject::invokeMethod(worker_, [worker = worker_, ticket, wanted = parameters_, canvas = pixelSize()] {
        worker->filter(ticket, wanted, canvas);
    }, Qt::QueuedConnection);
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
    const quint64 ticket = nextTicket();
    openTicket_ = ticket;
    openingName_ = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    openingFile_ = fileName;
    if (image.isNull()) {
        QMetaObject::invokeMethod(worker_, [worker = worker_, ticket, fileName, wanted = parameters_, canvas = pixelSize()] {
            worker->openFile(ticket, fileName, wanted, canvas);
        }, Qt::QueuedConnection);
    } else {
        // Moved along, so that the filter holds the only reference and can
        // free the picture before its first pass.
        QMetaObject::invokeMethod(worker_,
            [worker = worker_, ticket, image = std::move(image), wanted = parameters_, canvas = pixelSize()]() mutable {
                worker->openImage(ticket, std::move(image), wanted, canvas);
            }, Qt::QueuedConnection);
    }
}

void moxelCanvas::saveImage(const QString& fileName)
{
    workStarted();
    const quint64 saveNumber = ++savesSent_;
    savingName_ = QFileInfo(fileName).fileName();
    savePercent_ = -1;
    // Queued behind every request sent so far: it writes the picture opened
    // last, filtered with the values stored now.
    QMetaObject::invokeMethod(worker_, [worker = worker_, ticket = requested_, saveNumber, fileName, wanted = parameters_] {
        worker->save(ticket, saveNumber, fileName, wanted);
    }, Qt::QueuedConnection);
}

// The worker's report is the truth about the screen: the canvas shows its
// record, and after a failure takes back the values that record was made
// with, so the controls, the stored values and the picture agree again.
void moxelCanvas::takeReport(const workerReport& report)
{
    answered_ = std::max(answered_, report.ticket);
    showResult(report.result, report.resultParameters);
    // A newer request carries newer values and is answered in its turn.
    const bool failed = !report.filterFailure.isEmpty() && report.ticket == requested_;
    if (failed && hasImage() && parameters_ != resultParameters_) {
        parameters_ = resultParameters_;
        emit parametersRestored(parameters_);
    }
    if (report.pictureOpened)
        pictureFile_ = report.openedFile;
    // Settled first, so that no busy text stays behind a box about the failure.
    settle();
    if (report.pictureOpened)
        emit pictureOpened(report.openedFile);
    if (!report.shownFile.isEmpty())
        emit pictureReadInPart(report.shownFile, report.damage, report.pictureNote);
    if (report.openRefused)
        emit openFailed(report.refusedFile, report.refusedReason);
    if (failed)
        emit filterFailed(report.filterFailure);
}

void moxelCanvas::showResult(const QImage& result, const filterParameters& parameters)
{
    resultParameters_ = parameters;
    if (result.cacheKey() == resultImage_.cacheKey()) {
        // A screen image shown ahead of a pass that did not finish gives way
        // to the result again.
        if (showingScreenImage_)
            refreshDisplay();
        return;
    }
    QImage shownBefore = std::exchange(resultImage_, result);
    refreshDisplay();
    // Handed back through the queue, which orders this thread's last reads of
    // its pixels before the worker's next writes.
    if (!shownBefore.isNull())
        QMetaObject::invokeMethod(worker_, [worker = worker_, image = std::move(shownBefore)]() mutable {
            worker->recycle(std::move(image));
        }, Qt::QueuedConnection);
}

// The exact picture for the latest request at this canvas's size, ahead of
// its full result: shown at once, until that result (or a newer request's)
// replaces it. One for an older request or another size is left out.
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

void moxelCanvas::takeScreenImage(quint64 ticket, const QImage& screen)
{
    if (ticket != requested_ || screen.size() != pixelSize())
        return;
    displayImage_ = forScreen(screen);
    displayImage_.setDevicePixelRatio(devicePixelRatio());
    showingScreenImage_ = true;
    repaint();
}

void moxelCanvas::takeProgress(quint64 ticket, int percent)
{
    if (ticket != requested_)
        return;
    percent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void moxelCanvas::takeSaveProgress(quint64 saveNumber, int percent)
{
    if (saveNumber != savesSent_)
        return;
    savePercent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void moxelCanvas::takeSaved(quint64 saveNumber, const QString& fileName, bool written, const QString& reason)
{
    savesAnswered_ = std::max(savesAnswered_, saveNumber);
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

void moxelCanvas::sampleResult()
{
    // Sampled as the worker samples its screen images, so that a screen
    // image and the full result it stands for are the same pixels. Null for
    // a zero-sized canvas; paintEvent then draws nothing.
    displayImage_ = forScreen(sampledImage(resultImage_, sampledGrid(resultImage_.size(), pixelSize())));
    displayImage_.setDevicePixelRatio(devicePixelRatio());
    showingScreenImage_ = false;
}

void moxelCanvas::refreshDisplay()
{
    sampleResult();
    repaint();
}

void moxelCanvas::resizeEvent(QResizeEvent*)
{
    if (hasImage() || showingScreenImage_)
        refreshDisplay();
}

void moxelCanvas::paintEvent(QPaintEvent*)
{
    // The window moved to a screen of another scaling: sampled afresh for
    // its pixels.
    if (hasImage() && !displayImage_.isNull() && displayImage_.devicePixelRatio() != devicePixelRatio())
        sampleResult();
    if (displayImage_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(QPointF(0.0, 0.0), displayImage_);
}
