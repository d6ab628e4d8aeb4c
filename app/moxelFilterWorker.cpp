// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelFilterWorker.h"

#include "moxelFilter.h"
#include "passControl.h"
#include "pictureDecoding.h"
#include "pictureFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <opencv2/core.hpp>

moxelFilterWorker::moxelFilterWorker(const filterParameters& initial)
    : filter_(std::make_unique<moxelFilter>(initial))
{
    qRegisterMetaType<filterParameters>();
    qRegisterMetaType<workerReport>();
}

moxelFilterWorker::~moxelFilterWorker() = default;

QString moxelFilterWorker::failureReason(const std::exception& error)
{
    // The window shows these texts, so they are translated in its context.
    const auto* opencvError = dynamic_cast<const cv::Exception*>(&error);
    const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error)
        || (opencvError && opencvError->code == cv::Error::StsNoMem);
    return outOfMemory ? QCoreApplication::translate("moxelFilterWindow", "Not enough memory to filter this picture.")
                       : QCoreApplication::translate("moxelFilterWindow", "The picture could not be filtered.");
}

// The pass's progress is told as the part of the percentage after `from`,
// which the decoding of the picture it filters took.
passControl moxelFilterWorker::controlFor(quint64 ticket, bool stoppableByNewer, double from)
{
    ++passesStarted_;
    lastPercent_.store(-1);
    passControl control;
    control.stopRequested = [this, ticket, stoppableByNewer] {
        if (bandProbe_)
            bandProbe_();
        return stoppableByNewer ? superseded(ticket) : closing_.load();
    };
    control.progress = [this, ticket, from](double fraction) {
        reportProgress(ticket, from + (1.0 - from) * fraction);
    };
    return control;
}

void moxelFilterWorker::reportProgress(quint64 ticket, double fraction)
{
    const int percent = int(fraction * 100.0);
    int seen = lastPercent_.load();
    while (percent > seen) {
        if (lastPercent_.compare_exchange_weak(seen, percent)) {
            emit progressed(ticket, percent);
            break;
        }
    }
}

void moxelFilterWorker::take(workerRequest request)
{
    if (closing_.load())
        return;
    switch (request.what) {
    case workerRequest::open:
        open(request);  // may take the picture it carries
        break;
    case workerRequest::change:
        change(request);
        break;
    case workerRequest::save:
        save(request);
        break;
    }
}

bool moxelFilterWorker::hasNewResult() const
{
    return filter_->resultNumber() != reportedResult_;
}

bool moxelFilterWorker::screenChanged(const workerReport& report) const
{
    return hasNewResult() || report.opened || !report.refusals.isEmpty()
        || !report.filterFailure.isEmpty();
}

void moxelFilterWorker::publish(workerReport& report)
{
    report.result = filter_->resultImage();
    report.newResult = hasNewResult();
    reportedResult_ = filter_->resultNumber();
    report.resultParameters = filter_->resultParameters();
    report.waiting = waiting_;
    emit reported(report);
    prepareForChanges();
}

// An opened picture waits in the filter for its first result; the report
// that shows it tells what `reading` says of it. Strong guarantee: if the
// filter cannot take it, the pictures stay as they were.
void moxelFilterWorker::wait(workingPictureReading& reading, const workerRequest& request,
                             std::shared_ptr<arrivingRows> arriving)
{
    if (reading.source.empty())
        filter_->setWaitingImage(std::move(reading.picture));
    else
        filter_->setWaitingImage(std::move(reading.source), reading.width, reading.traits, std::move(arriving));
    openedPictureNotes opened { request.fileName, reading.damage, openingNote(reading.pictureCount, reading.profileLost),
                                request.ticket };
    if (waiting_)
        setAside_ = std::exchange(waiting_, std::nullopt);
    waiting_ = std::move(opened);
}

// The waiting picture is given up; the one it set aside waits again.
void moxelFilterWorker::dropWaiting()
{
    if (!filter_->hasWaitingImage())
        return;
    filter_->discardWaitingImage();
    waiting_ = std::exchange(setAside_, std::nullopt);
    Q_ASSERT(waiting_.has_value() == filter_->hasWaitingImage());
}

void moxelFilterWorker::refuse(workerReport& report, quint64 openTicket, const QString& fileName,
                               const QString& reason)
{
    report.refusals.append({ fileName, reason });
    const QString name = fileName.isEmpty()
        ? QCoreApplication::translate("moxelFilterWindow", "The picture")
        : QFileInfo(fileName).fileName();
    QString why = QCoreApplication::translate("moxelFilterWindow", "%1 could not be opened.").arg(name);
    if (!reason.isEmpty())
        why += QLatin1Char(' ') + reason;
    refusedOpens_[openTicket] = why;
}

// Why a Save is refused although the filter has a picture: the Open before
// it, whose picture it was to write, was refused. Empty when it was not.
QString moxelFilterWorker::saveRefusal(const workerRequest& request) const
{
    const auto refused = refusedOpens_.find(request.openTicket);
    return refused == refusedOpens_.end() ? QString() : refused->second;
}

// Runs the pass for `wanted` on the picture waiting for its first result, or
// else on the one shown. False when the pass was stopped. A waiting picture
// whose pass fails was never shown: its Open is refused, and the picture
// shown before it is brought up to `wanted` instead, unless a newer request
// will (false then too: the refusal is in `report` either way).
bool moxelFilterWorker::bringUpTo(quint64 ticket, const filterParameters& wanted, bool stoppableByNewer,
                                  workerReport& report, double progressFrom)
{
    for (;;) {
        const bool waiting = filter_->hasWaitingImage();
        try {
            const bool done = filter_->update(wanted, controlFor(ticket, stoppableByNewer, progressFrom));
            if (waiting && done) {
                report.opened = std::exchange(waiting_, std::nullopt);
                setAside_.reset();
                shownOpen_ = report.opened->openTicket;
                // No Save will ask about an Open before the one shown.
                refusedOpens_.erase(refusedOpens_.begin(), refusedOpens_.lower_bound(shownOpen_));
            }
            return done;
        } catch (const decodingGaveUp&) {
            throw;  // the Open that decodes it reads the file another way
        } catch (const std::exception& error) {
            if (!waiting) {
                report.filterFailure = failureReason(error);
                return true;
            }
            refuse(report, waiting_->openTicket, waiting_->file, failureReason(error));
            dropWaiting();
            if (stoppableByNewer && superseded(ticket))
                return false;
        }
    }
}

// Every request but a Save ends here: the screen is brought up to the
// request's values and the report tells it, unless a newer request will;
// a refused Open is told at once either way.
void moxelFilterWorker::answer(const workerRequest& request, workerReport& report, double progressFrom)
{
    const bool done = !superseded(request.ticket)
        && bringUpTo(request.ticket, request.wanted, true, report, progressFrom);
    if (done || !report.refusals.isEmpty())
        publish(report);
}

// An Open that failed before its picture reached the filter. The picture
// before it may still wait for its first result, or lag behind values
// changed since: it is brought up to the values of this request's moment.
void moxelFilterWorker::refuseOpen(const workerRequest& request, const QString& reason)
{
    workerReport report(request.ticket);
    refuse(report, request.ticket, request.fileName, reason);
    answer(request, report);
}

// The exact picture for the canvas first, from the few pixels it shows, so
// the screen follows a change in time that grows with the canvas, not with
// the photo; the full result (for Save and a larger canvas) comes after.
void moxelFilterWorker::showScreenFirst(const workerRequest& request)
{
    if (request.canvas.isEmpty() || superseded(request.ticket))
        return;
    // Stopped by newer requests like the pass, but its bands neither count
    // as a pass nor move the progress shown.
    passControl control;
    control.stopRequested = [this, ticket = request.ticket] { return superseded(ticket); };
    try {
        if (request.view.current() == canvasView::mode::stretched) {
            const QImage screen = filter_->screenImage(request.wanted, request.canvas, control);
            if (!screen.isNull())
                emit screenImageReady(request.ticket, screen, QSize(), QPoint(), 0.0);
            return;
        }
        // The pixels the view shows of the picture, first.
        QSize picture;
        viewPlacement placement;
        const auto gridFor = [&](QSize size) {
            picture = size;
            placement = request.view.placement(size, request.canvas);
            return sampledView(size, request.canvas, placement).grid;
        };
        const QImage screen = filter_->screenImage(request.wanted, gridFor, control);
        if (!screen.isNull())
            emit screenImageReady(request.ticket, screen, picture, placement.origin, placement.scale);
    } catch (const std::exception&) {
        // The full pass meets the same shortage and says so.
    }
}

void moxelFilterWorker::change(const workerRequest& request)
{
    // A newer request carries newer values and is answered instead.
    if (superseded(request.ticket))
        return;
    workerReport report(request.ticket);
    showScreenFirst(request);
    answer(request, report);
}

namespace {

// The part of an Open's percentage that decoding the file takes, the first
// pass taking the rest: a decoded row costs about as much as two rows of the
// stages after smoothing, a row of smoothing grows with the window's area
// (as moxelFilter weighs its stages).
double decodingShare(const filterParameters& wanted)
{
    const double decodingPerRow = 2.0;
    const double passPerRow = 2.0 + wanted.distSigma * wanted.distSigma / 32.0;
    return decodingPerRow / (decodingPerRow + passPerRow);
}

// The reading a decoding ended with; a reading that ran out of memory is
// refused with the reason.
workingPictureReading finishedReading(pictureDecoding& decoding)
{
    try {
        return decoding.reading();
    } catch (const std::exception& error) {
        workingPictureReading refused;
        refused.problem = moxelFilterWorker::failureReason(error);
        return refused;
    }
}

} // namespace

void moxelFilterWorker::open(workerRequest& request)
{
    if (!request.picture.isNull()) {
        // Moved along, so that the filter holds the only reference and can
        // free the picture before its first pass.
        workingPictureReading reading;
        reading.picture = std::exchange(request.picture, QImage());
        openRead(request, std::move(reading), 0.0);
        return;
    }
    // A JPEG tells how far its decoding is; other pictures are read at once.
    const double decodedShare = decodingShare(request.wanted);
    std::atomic<bool> toldDecoding { false };
    lastPercent_.store(-1);
    // A window closing does not wait for the rest of a large picture.
    pictureDecoding decoding(
        request.fileName, filter_->lendMemoryForNextPicture(),
        [this, ticket = request.ticket, decodedShare, &toldDecoding](double fraction) {
            toldDecoding.store(true);
            reportProgress(ticket, decodedShare * fraction);
        },
        [this] { return closing_.load(); });
    if (cv::Mat buffer = decoding.waitForFirstRows(); !buffer.empty()) {
        openArriving(request, decoding, std::move(buffer));
        return;
    }
    workingPictureReading reading = finishedReading(decoding);
    if (closing_.load())
        return;
    openRead(request, std::move(reading), toldDecoding.load() ? decodedShare : 0.0);
}

// The first pass runs while the decoder writes the picture, each band once
// its rows are there. Until the decoder has finished, nothing tells what the
// picture is: a decoder that gives up part-way leaves the pass stopped, and
// the picture another reader makes of the file is opened as any other.
void moxelFilterWorker::openArriving(const workerRequest& request, pictureDecoding& decoding, cv::Mat buffer)
{
    // Only the filter holds the buffer from here on, so that a picture
    // given up lets go of its memory with the filter.
    const uchar* const bufferData = buffer.data;
    workingPictureReading arriving;
    arriving.source = std::move(buffer);
    arriving.width = decoding.pictureWidth();
    wait(arriving, request, decoding.rows());
    workerReport report(request.ticket);
    bool done = false;
    bool gaveUp = false;
    try {
        done = bringUpTo(request.ticket, request.wanted, true, report);
    } catch (const decodingGaveUp&) {
        gaveUp = true;
    }
    workingPictureReading reading = finishedReading(decoding);
    if (closing_.load())
        return;
    const bool whole = !reading.source.empty() && reading.source.data == bufferData;
    if (report.refusals.isEmpty() && (gaveUp || !whole)) {
        dropWaiting();
        openRead(request, std::move(reading), 0.0);
        return;
    }
    // What the picture is, known now that its decoder has finished: the
    // last row counts as there only then, so a first pass that completed
    // has waited for it.
    // The report may show the picture this Open set aside instead, after a
    // failure of its own first pass: only this Open's notes are amended.
    openedPictureNotes* told = nullptr;
    if (report.opened && shownOpen_ == request.ticket)
        told = &*report.opened;
    else if (waiting_ && waiting_->openTicket == request.ticket)
        told = &*waiting_;
    if (told) {
        told->damage = reading.damage;
        told->note = openingNote(reading.pictureCount, reading.profileLost);
    }
    if (done || !report.refusals.isEmpty())
        publish(report);
}

// An Open whose picture has been read (null: it could not be), to be
// filtered; `decodedShare` of its percentage has been told already.
void moxelFilterWorker::openRead(const workerRequest& request, workingPictureReading reading, double decodedShare)
{
    if (reading.isNull()) {
        refuseOpen(request, reading.problem);
        return;
    }
    try {
        wait(reading, request);
    } catch (const std::exception& error) {
        refuseOpen(request, failureReason(error));
        return;
    }
    // A newer request stops the first pass at once; the picture then waits,
    // and that request (or a Save) finishes it.
    showScreenFirst(request);
    workerReport report(request.ticket);
    answer(request, report, decodedShare);
}

// With a result on screen, the memory the next result and the next Open's
// picture go into is made ready while the user looks at it, so that the
// first change after an Open costs what every later one does, and an Open
// touches no new memory.
void moxelFilterWorker::prepareForChanges()
{
    if (!filter_->hasImage() || filter_->hasWaitingImage())
        return;
    try {
        filter_->prepareKeptMemory();
    } catch (const std::bad_alloc&) {
        // The next pass or Open allocates its memory itself, and says so if it cannot.
    }
}

// Brings the picture up to the values of the save's moment, whatever newer
// requests wait (only shutting down stops it), and writes it.
void moxelFilterWorker::save(const workerRequest& request)
{
    workerReport report(request.ticket);
    if (!bringUpTo(request.ticket, request.wanted, false, report))
        return;  // shutting down
    bool written = false;
    QString reason = saveRefusal(request);
    if (reason.isEmpty())
        reason = report.filterFailure;
    QString notice;
    if (reason.isEmpty()) {
        int told = -1;
        const auto progress = [this, ticket = request.ticket, &told](double fraction) {
            const int percent = int(fraction * 100.0);
            if (percent > told) {
                told = percent;
                emit saveProgressed(ticket, percent);
            }
        };
        try {
            written = filter_->saveImage(request.fileName, &reason, progress, &notice);
        } catch (const std::exception& error) {
            reason = failureReason(error);
        }
    }
    // The screen shows what was saved.
    if (screenChanged(report))
        publish(report);
    emit saved(request.ticket, request.fileName, written, written ? notice : reason);
}

void moxelFilterWorker::lookUpOriginal()
{
    try {
        emit originalReady(shownOpen_, filter_->originalImage(), {});
    } catch (const std::exception& error) {
        emit originalReady(shownOpen_, {}, failureReason(error));
    }
}

void moxelFilterWorker::recycle(QImage result)
{
    // Let go here, on the filter's thread: its memory then serves the next pass.
    result = QImage();
}
