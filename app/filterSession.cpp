// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "filterSession.h"

#include "pictureFile.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Work that ends sooner than this shows no busy cursor and no status text.
constexpr int busyDelayMilliseconds = 300;

QString translated(const char* text)
{
    return QCoreApplication::translate("moxelFilterWindow", text);
}

} // namespace

filterSession::filterSession(QObject* parent)
    : QObject(parent)
    , worker_(new moxelFilterWorker(parameters_))
{
    busyDelay_.setSingleShot(true);
    busyDelay_.setInterval(busyDelayMilliseconds);
    connect(&busyDelay_, &QTimer::timeout, this, &filterSession::showBusy);

    lookUpPicturePlugins(); // here, not on the worker's thread
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread as that thread ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &moxelFilterWorker::reported, this, &filterSession::takeReport);
    connect(worker_, &moxelFilterWorker::progressed, this, &filterSession::takeProgress);
    connect(worker_, &moxelFilterWorker::saved, this, &filterSession::takeSaved);
    connect(worker_, &moxelFilterWorker::saveProgressed, this, &filterSession::takeSaveProgress);
    connect(worker_, &moxelFilterWorker::screenImageReady, this, &filterSession::takeScreenImage);
    connect(worker_, &moxelFilterWorker::originalReady, this, &filterSession::originalReady);
    thread_.setObjectName(QStringLiteral("moxel filter"));
    thread_.start();
}

filterSession::~filterSession()
{
    // The running pass stops at its next row band; queued requests are refused.
    worker_->shutDown();
    thread_.quit();
    thread_.wait();
}

void filterSession::stopWorking()
{
    worker_->shutDown();
}

// Every request takes the next ticket; an Open or a change stops the pass
// running now before it is queued, a Save waits for it.
void filterSession::send(workerRequest request)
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

openedPictureNotes filterSession::pictureToSave() const
{
    if (opening())
        return { openingFile_, {}, {}, openTicket_ };
    return waitingPicture_.value_or(shownPicture_);
}

void filterSession::open(const QString& fileName, QImage picture, QSize canvas, const canvasView& view)
{
    openingName_ = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    openingFile_ = fileName;
    send({workerRequest::open, 0, parameters_, canvas, fileName, std::move(picture), 0, view});
}

void filterSession::change(const filterParameters& wanted, QSize canvas, const canvasView& view)
{
    parameters_ = wanted;
    if (hasPicture())
        send({workerRequest::change, 0, parameters_, canvas, {}, {}, 0, view});
}

void filterSession::save(const QString& fileName)
{
    savingName_ = QFileInfo(fileName).fileName();
    savePercent_ = -1;
    // Queued behind every request sent so far: it writes the picture opened
    // last, filtered with the values stored now.
    send({workerRequest::save, 0, parameters_, {}, fileName, {}, pictureToSave().openTicket, {}});
}

void filterSession::askForOriginal()
{
    QMetaObject::invokeMethod(worker_, [worker = worker_] { worker->lookUpOriginal(); }, Qt::QueuedConnection);
}

void filterSession::recycle(QImage result)
{
    // Handed back through the queue, which orders this thread's last reads
    // of its pixels before the worker's next writes.
    if (!result.isNull())
        QMetaObject::invokeMethod(worker_, [worker = worker_, image = std::move(result)]() mutable {
            worker->recycle(std::move(image));
        }, Qt::QueuedConnection);
}

// The worker's report is the truth about the screen: the session takes its
// record, and after a failure the values that record was made with, so the
// controls, the stored values and the picture agree again.
void filterSession::takeReport(const workerReport& report)
{
    answered_ = std::max(answered_, report.ticket);
    resultParameters_ = report.resultParameters;
    hasResult_ = hasResult_ || !report.result.isNull();
    // A newer request carries newer values and is answered in its turn.
    const bool failed = !report.filterFailure.isEmpty() && report.ticket >= latestScreenRequest_;
    const bool restored = failed && hasResult_ && parameters_ != resultParameters_;
    if (restored)
        parameters_ = resultParameters_;
    if (report.opened)
        shownPicture_ = *report.opened;
    waitingPicture_ = report.waiting;
    emit screenReported(report);
    if (restored)
        emit parametersRestored(parameters_);
    // Settled first, so that no busy text stays behind a box about the failure.
    settle();
    if (const std::optional<openedPictureNotes>& opened = report.opened) {
        emit pictureOpened(opened->file);
        if (!opened->damage.isEmpty() || !opened->note.isEmpty())
            emit pictureReadInPart(opened->file, opened->damage, opened->note);
    }
    for (const workerReport::refusal& refused : report.refusals)
        emit openFailed(refused.file, refused.reason);
    if (failed)
        emit filterFailed(report.filterFailure);
}

// One for an older request than the latest Open or change is left out.
void filterSession::takeScreenImage(quint64 ticket, const QImage& screen, QSize picture, QPoint origin, double scale)
{
    if (ticket == latestScreenRequest_)
        emit screenImageCame(screen, picture, origin, scale);
}

void filterSession::takeProgress(quint64 ticket, int percent)
{
    if (ticket != latestScreenRequest_)
        return;
    percent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void filterSession::takeSaveProgress(quint64 ticket, int percent)
{
    if (ticket != latestSave_)
        return;
    savePercent_ = percent;
    if (showingBusy_)
        emit statusChanged(statusText());
}

void filterSession::takeSaved(quint64 ticket, const QString& fileName, bool written, const QString& reason)
{
    savesAnswered_ = std::max(savesAnswered_, ticket);
    settle();
    emit saveFinished(fileName, written, reason);
}

void filterSession::workStarted()
{
    percent_ = 0;
    if (!isBusy() && !busyDelay_.isActive() && !showingBusy_)
        busyDelay_.start();
}

void filterSession::showBusy()
{
    if (!isBusy())
        return;
    showingBusy_ = true;
    emit busyShown(true);
    emit statusChanged(statusText());
}

void filterSession::settle()
{
    if (isBusy()) {
        if (showingBusy_)
            emit statusChanged(statusText());
        return;
    }
    busyDelay_.stop();
    if (showingBusy_) {
        showingBusy_ = false;
        emit busyShown(false);
        emit statusChanged(QString());
    }
}

QString filterSession::statusText() const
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

void filterSession::setBandProbe(std::function<void()> probe)
{
    // Set on the worker's thread, between two requests, never during a pass.
    QMetaObject::invokeMethod(worker_, [worker = worker_, probe = std::move(probe)] {
        worker->setBandProbe(probe);
    }, Qt::BlockingQueuedConnection);
}
