#include "moxelCanvas.h"

#include "moxelFilterWorker.h"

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

    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread as that thread ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &moxelFilterWorker::finished, this, &moxelCanvas::showResult);
    connect(worker_, &moxelFilterWorker::failed, this, &moxelCanvas::takeFailure);
    connect(worker_, &moxelFilterWorker::progressed, this, &moxelCanvas::takeProgress);
    connect(worker_, &moxelFilterWorker::saved, this, &moxelCanvas::takeSaved);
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

int moxelCanvas::passesStarted() const
{
    return worker_->passesStarted();
}

bool moxelCanvas::isBusy() const
{
    return openPending_ || answered_ < requested_ || savesAnswered_ < savesSent_;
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
    if (!pictureRequested_)
        return;
    const quint64 ticket = nextTicket();
    QMetaObject::invokeMethod(worker_, [worker = worker_, ticket, wanted = parameters_] {
        worker->filter(ticket, wanted);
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
    worker_->supersedeOpen(ticket);
    pictureRequested_ = true;
    openTicket_ = ticket;
    openPending_ = true;
    openingName_ = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    if (image.isNull()) {
        QMetaObject::invokeMethod(worker_, [worker = worker_, ticket, fileName, wanted = parameters_] {
            worker->openFile(ticket, fileName, wanted);
        }, Qt::QueuedConnection);
    } else {
        // Moved along, so that the filter holds the only reference and can
        // free the picture before its first pass.
        QMetaObject::invokeMethod(worker_, [worker = worker_, ticket, image = std::move(image), wanted = parameters_]() mutable {
            worker->openImage(ticket, std::move(image), wanted);
        }, Qt::QueuedConnection);
    }
}

void moxelCanvas::saveImage(const QString& fileName)
{
    workStarted();
    const quint64 saveNumber = ++savesSent_;
    savingName_ = QFileInfo(fileName).fileName();
    // Queued behind every request sent so far: it writes the picture opened
    // last, filtered with the values stored now.
    QMetaObject::invokeMethod(worker_, [worker = worker_, saveNumber, fileName, wanted = parameters_] {
        worker->save(saveNumber, fileName, wanted);
    }, Qt::QueuedConnection);
}

void moxelCanvas::showResult(quint64 ticket, const QImage& result, const filterParameters& parameters)
{
    answered_ = std::max(answered_, ticket);
    if (ticket >= openTicket_)
        openPending_ = false;
    // A result of older values that arrives late is not shown over a newer one.
    if (ticket > shown_ && !result.isNull()) {
        shown_ = ticket;
        resultImage_ = result;
        resultParameters_ = parameters;
        refreshDisplay();
    }
    settle();
}

void moxelCanvas::takeFailure(quint64 ticket, bool opening, const QString& fileName, const QString& reason,
                              const filterParameters& kept)
{
    answered_ = std::max(answered_, ticket);
    if (opening) {
        if (ticket >= openTicket_) {
            openPending_ = false;
            // With no picture at all the controls go back to only storing
            // their values, and Save has nothing to write.
            if (!hasImage())
                pictureRequested_ = false;
            emit openFailed(fileName, reason);
        }
    } else if (ticket == requested_) {
        // As if the change had not been made: the filter kept its values.
        parameters_ = kept;
        emit filterFailed(reason);
    }
    settle();
}

void moxelCanvas::takeProgress(quint64 ticket, int percent)
{
    if (ticket != requested_)
        return;
    percent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void moxelCanvas::takeSaved(quint64 saveNumber, const QString& fileName, bool written, const QString& reason)
{
    savesAnswered_ = std::max(savesAnswered_, saveNumber);
    emit saveFinished(fileName, written, reason);
    settle();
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
    if (savesAnswered_ < savesSent_)
        return translated("Saving %1\u2026").arg(savingName_);
    if (openPending_ && !openingName_.isEmpty())
        return translated("Opening %1\u2026").arg(openingName_);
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

void moxelCanvas::refreshDisplay()
{
    // scaled() gives a null image for a zero-sized canvas; paintEvent then
    // draws nothing.
    displayImage_ = resultImage_.scaled(width(), height(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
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
