// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelFilterWorker.h"

#include "moxelFilter.h"
#include "passControl.h"
#include "pictureDecoding.h"
#include "pictureFile.h"

#include <QCoreApplication>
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

void moxelFilterWorker::publish(workerReport& report)
{
    report.result = filter_->resultImage();
    report.resultParameters = filter_->resultParameters();
    emit reported(report);
    prepareForChanges();
}

// Runs the pass for `wanted` on the picture waiting for its first result, or
// else on the one shown. False when the pass was stopped. A waiting picture
// whose pass fails was never shown: its Open is refused (answered at once,
// even when a newer request exists) and the picture shown before it is
// brought up to `wanted` instead, unless a newer request will.
bool moxelFilterWorker::bringUpTo(quint64 ticket, const filterParameters& wanted, bool stoppableByNewer,
                                  workerReport& report, double progressFrom)
{
    for (;;) {
        const bool waiting = filter_->hasWaitingImage();
        try {
            const bool done = filter_->update(wanted, controlFor(ticket, stoppableByNewer, progressFrom));
            if (waiting && done)
                tellWhatWasRead(report);
            return done;
        } catch (const decodingGaveUp&) {
            throw;  // the Open that decodes it reads the file another way
        } catch (const std::exception& error) {
            if (!waiting) {
                report.filterFailure = failureReason(error);
                return true;
            }
            filter_->discardWaitingImage();
            report.openRefused = true;
            report.refusedFile = waitingFile_;
            report.refusedReason = failureReason(error);
            // The refusal is told now; the newer request brings the picture
            // before it up to date.
            if (stoppableByNewer && superseded(ticket))
                return true;
        }
    }
}

// The exact picture for the canvas first, from the few pixels it shows, so
// the screen follows a change in time that grows with the canvas, not with
// the photo; the full result (for Save and a larger canvas) comes after.
void moxelFilterWorker::showScreenFirst(quint64 ticket, const filterParameters& wanted, QSize canvas)
{
    if (canvas.isEmpty() || superseded(ticket))
        return;
    // Stopped by newer requests like the pass, but its bands neither count
    // as a pass nor move the progress shown.
    passControl control;
    control.stopRequested = [this, ticket] { return superseded(ticket); };
    try {
        const QImage screen = filter_->screenImage(wanted, canvas, control);
        if (!screen.isNull())
            emit screenImageReady(ticket, screen);
    } catch (const std::exception&) {
        // The full pass meets the same shortage and says so.
    }
}

void moxelFilterWorker::filter(quint64 ticket, const filterParameters& wanted, QSize canvas)
{
    // A newer request carries newer values and is answered instead.
    if (superseded(ticket))
        return;
    workerReport report(ticket);
    showScreenFirst(ticket, wanted, canvas);
    if (bringUpTo(ticket, wanted, true, report))
        publish(report);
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

} // namespace

void moxelFilterWorker::openFile(quint64 ticket, const QString& fileName, const filterParameters& wanted,
                                 QSize canvas)
{
    if (closing_.load())
        return;
    // A JPEG tells how far its decoding is; other pictures are read at once.
    const double decodedShare = decodingShare(wanted);
    std::atomic<bool> toldDecoding { false };
    lastPercent_.store(-1);
    // A window closing does not wait for the rest of a large picture.
    pictureDecoding decoding(
        fileName,
        [this, ticket, decodedShare, &toldDecoding](double fraction) {
            toldDecoding.store(true);
            reportProgress(ticket, decodedShare * fraction);
        },
        [this] { return closing_.load(); });
    if (decoding.waitForFirstRows()) {
        openArriving(ticket, decoding, fileName, wanted, canvas);
        return;
    }
    workingPictureReading reading;
    try {
        reading = decoding.reading();
    } catch (const std::exception& error) {
        reading = workingPictureReading();
        reading.problem = failureReason(error);
    }
    if (closing_.load())
        return;
    if (reading.isNull()) {
        refuseOpen(ticket, fileName, reading.problem, wanted);
        return;
    }
    open(ticket, std::move(reading), fileName, wanted, canvas, toldDecoding.load() ? decodedShare : 0.0);
}

// An Open that failed before its picture reached the filter is told at once.
// The picture before it may still wait for its first result, or lag behind
// values changed since: unless a newer request will, it is brought up to the
// values of this request's moment.
void moxelFilterWorker::refuseOpen(quint64 ticket, const QString& fileName, const QString& reason,
                                   const filterParameters& wanted)
{
    workerReport report(ticket);
    report.openRefused = true;
    report.refusedFile = fileName;
    report.refusedReason = reason;
    if (!superseded(ticket))
        bringUpTo(ticket, wanted, true, report);
    publish(report);
}

// The first pass runs while the decoder writes the picture, each band once
// its rows are there. Until the decoder has finished, nothing tells what the
// picture is: a decoder that gives up part-way leaves the pass stopped, and
// the picture another reader makes of the file is opened as any other.
void moxelFilterWorker::openArriving(quint64 ticket, pictureDecoding& decoding, const QString& fileName,
                                     const filterParameters& wanted, QSize canvas)
{
    filter_->setWaitingImage(decoding.buffer(), {}, decoding.rows());
    waitingFile_ = fileName;
    waitingDamage_.clear();
    waitingNote_.clear();
    workerReport report(ticket);
    bool done = false;
    bool gaveUp = false;
    try {
        done = bringUpTo(ticket, wanted, true, report);
    } catch (const decodingGaveUp&) {
        gaveUp = true;
    }
    workingPictureReading reading;
    try {
        reading = decoding.reading();
    } catch (const std::exception& error) {
        reading.problem = failureReason(error);
    }
    if (closing_.load())
        return;
    const bool whole = !reading.source.empty() && reading.source.data == decoding.buffer().data;
    if (gaveUp || !whole) {
        if (filter_->hasWaitingImage())
            filter_->discardWaitingImage();
        if (reading.isNull())
            refuseOpen(ticket, fileName, reading.problem, wanted);
        else
            open(ticket, std::move(reading), fileName, wanted, canvas, 0.0);
        return;
    }
    waitingDamage_ = reading.damage;
    waitingNote_ = otherPicturesNote(reading.pictureCount);
    if (!done)
        return;  // a newer request finishes the picture
    if (!report.openRefused)
        tellWhatWasRead(report);
    publish(report);
}

void moxelFilterWorker::openImage(quint64 ticket, QImage picture, const filterParameters& wanted, QSize canvas)
{
    if (closing_.load())
        return;
    workingPictureReading reading;
    reading.picture = std::move(picture);
    open(ticket, std::move(reading), QString(), wanted, canvas, 0.0);
}

void moxelFilterWorker::open(quint64 ticket, workingPictureReading reading, const QString& fileName,
                             const filterParameters& wanted, QSize canvas, double decodedShare)
{
    workerReport report(ticket);
    try {
        if (reading.source.empty())
            filter_->setWaitingImage(std::move(reading.picture));
        else
            filter_->setWaitingImage(std::move(reading.source), reading.traits);
    } catch (const std::exception& error) {
        // The filter kept the pictures it had.
        refuseOpen(ticket, fileName, failureReason(error), wanted);
        return;
    }
    waitingFile_ = fileName;
    waitingDamage_ = reading.damage;
    waitingNote_ = otherPicturesNote(reading.pictureCount);
    // A newer request stops the first pass at once; the picture then waits,
    // and that request (or a Save) finishes it. A first pass that fails
    // refuses this Open and leaves the picture before it.
    showScreenFirst(ticket, wanted, canvas);
    if (bringUpTo(ticket, wanted, true, report, decodedShare))
        publish(report);
}

// With a result on screen, the memory the next one goes into is made ready
// while the user looks at it, so that the first change after an Open costs
// what every later one does.
void moxelFilterWorker::prepareForChanges()
{
    if (!filter_->hasImage() || filter_->hasWaitingImage())
        return;
    try {
        filter_->prepareNextResult();
    } catch (const std::bad_alloc&) {
        // The next pass allocates its result itself, and says so if it cannot.
    }
}

void moxelFilterWorker::save(quint64 ticket, quint64 saveNumber, const QString& fileName, const filterParameters& wanted)
{
    if (closing_.load())
        return;
    workerReport report(ticket);
    const QImage shownBefore = filter_->resultImage();
    bool written = false;
    QString reason;
    if (!bringUpTo(ticket, wanted, false, report))
        return;  // shutting down
    if (!report.filterFailure.isEmpty()) {
        reason = report.filterFailure;
    } else {
        int told = -1;
        const auto progress = [this, saveNumber, &told](double fraction) {
            const int percent = int(fraction * 100.0);
            if (percent > told) {
                told = percent;
                emit saveProgressed(saveNumber, percent);
            }
        };
        try {
            written = filter_->saveImage(fileName, &reason, progress);
        } catch (const std::exception& error) {
            reason = failureReason(error);
        }
    }
    // The screen shows what was saved.
    if (report.openRefused || !report.filterFailure.isEmpty()
        || filter_->resultImage().cacheKey() != shownBefore.cacheKey())
        publish(report);
    emit saved(saveNumber, fileName, written, reason);
}

// A picture newly on screen: which file it came from, and, when it could be
// read only in part or is one of several in its file, what it is.
void moxelFilterWorker::tellWhatWasRead(workerReport& report) const
{
    report.pictureOpened = true;
    report.openedFile = waitingFile_;
    if (waitingDamage_.isEmpty() && waitingNote_.isEmpty())
        return;
    report.shownFile = waitingFile_;
    report.damage = waitingDamage_;
    report.pictureNote = waitingNote_;
}

void moxelFilterWorker::recycle(QImage result)
{
    // Let go here, on the filter's thread: its memory then serves the next pass.
    result = QImage();
}
