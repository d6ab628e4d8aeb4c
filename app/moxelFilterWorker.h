// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class moxelFilter;
class pictureDecoding;
struct passControl;
struct workingPictureReading;

// What the worker tells the window after a request: the one record of what
// the screen shows (the result and the values it was made with), and what
// went wrong on the way.
struct workerReport {
    explicit workerReport(quint64 answering = 0) : ticket(answering) {}

    quint64 ticket;                      // the request answered
    QImage result;                       // null while no picture has a result
    filterParameters resultParameters;   // the values `result` was made with
    bool openRefused = false;            // an Open failed: the picture before it stays
    QString refusedFile;                 // its file (empty when it came as an image)
    QString refusedReason;               // empty when the file could not be read at all
    QString filterFailure;               // a pass of the shown picture failed: why
    bool pictureOpened = false;          // `result` is the first of a newly opened picture,
    QString openedFile;                  // read from this file (empty when it came as an image)
    QString shownFile;                   // a picture just shown for the first time, whose file
    QString damage;                      // could be read only in part (the decoder's reason)
    QString pictureNote;                 // or holds several pictures ("first of 3 pictures")
};
Q_DECLARE_METATYPE(workerReport)

// Runs the filter beside the window, on a thread of its own; it alone touches
// the filter's buffers. Requests are handled strictly in the order they were
// made, so what the user gets is what the requests give one after another:
// a Save writes the picture opened before it, filtered with the values of
// its moment, and an Open that fails leaves the picture opened before it.
//
// Only the latest request is worth computing at once: the window numbers its
// requests (tickets that only grow), and a pass stops at its next row band as
// soon as a newer request exists; a filter request already superseded when
// its turn comes is skipped. Stopping only postpones work: a picture whose
// first pass stopped waits in the filter beside the one on screen, and the
// next request finishes it. The latest request is always answered by
// reported(), which carries the record the screen must show.
//
// Results leave as implicitly shared QImages: the filter writes each pass
// into a buffer nobody else holds, and the window hands back the result it
// no longer shows (recycle()), so the next pass can reuse it.
class moxelFilterWorker : public QObject {
    Q_OBJECT

public:
    explicit moxelFilterWorker(const filterParameters& initial);
    ~moxelFilterWorker() override;

    // Thread-safe: called on the window's thread just before it queues the
    // request with that ticket, so that the pass running now stops.
    void supersede(quint64 ticket) { latest_.store(ticket); }
    // Thread-safe: stops the running pass at its next band and refuses
    // every request after it.
    void shutDown() { closing_.store(true); }

    // What to tell the user when filtering a picture failed with `error`.
    static QString failureReason(const std::exception& error);

    // Requests; queued from the window's thread, run on the worker's.
    // `canvas` is the canvas's size: before a pass that takes long, the
    // worker sends the exact picture at that size (screenImageReady), made
    // from the few pixels the canvas shows, and then computes the full result.
    // Filters the picture with `wanted`.
    void filter(quint64 ticket, const filterParameters& wanted, QSize canvas);
    // Reads the file (or takes the picture) and filters it with `wanted`.
    void openFile(quint64 ticket, const QString& fileName, const filterParameters& wanted, QSize canvas);
    void openImage(quint64 ticket, QImage picture, const filterParameters& wanted, QSize canvas);
    // Brings the picture up to `wanted` (not stoppable by newer requests,
    // only by shutting down) and writes it; answers `ticket`, the latest
    // request made before it, too. Answered by saved().
    void save(quint64 ticket, quint64 saveNumber, const QString& fileName, const filterParameters& wanted);
    // A result the window no longer holds, for the next pass to write into.
    void recycle(QImage result);

    // Thread-safe: passes begun so far (one stopped early counts too).
    int passesStarted() const { return passesStarted_.load(); }
    // Tests: called before every row band, on the pool's threads.
    void setBandProbe(std::function<void()> probe) { bandProbe_ = std::move(probe); }

signals:
    void reported(const workerReport& report);
    // The picture the canvas will show once the result for request `ticket`
    // is complete, ahead of that result.
    void screenImageReady(quint64 ticket, const QImage& screen);
    // Whole percent of the running pass, each value once.
    void progressed(quint64 ticket, int percent);
    // Whole percent of the file written by save `saveNumber`, each value once.
    void saveProgressed(quint64 saveNumber, int percent);
    // `reason` says why nothing was written.
    void saved(quint64 saveNumber, const QString& fileName, bool written, const QString& reason);

private:
    bool superseded(quint64 ticket) const { return closing_.load() || latest_.load() != ticket; }
    passControl controlFor(quint64 ticket, bool stoppableByNewer, double from = 0.0);
    void reportProgress(quint64 ticket, double fraction);
    void refuseOpen(quint64 ticket, const QString& fileName, const QString& reason, const filterParameters& wanted);
    void openArriving(quint64 ticket, pictureDecoding& decoding, const QString& fileName,
                      const filterParameters& wanted, QSize canvas);
    void open(quint64 ticket, workingPictureReading reading, const QString& fileName, const filterParameters& wanted,
              QSize canvas, double decodedShare);
    void tellWhatWasRead(workerReport& report) const;
    void showScreenFirst(quint64 ticket, const filterParameters& wanted, QSize canvas);
    // `progressFrom`: the part of the percentage already told (an Open's decoding).
    bool bringUpTo(quint64 ticket, const filterParameters& wanted, bool stoppableByNewer, workerReport& report,
                   double progressFrom = 0.0);
    void publish(workerReport& report);
    void prepareForChanges();

    std::unique_ptr<moxelFilter> filter_;
    std::atomic<quint64> latest_ { 0 };
    std::atomic<bool> closing_ { false };
    std::atomic<int> lastPercent_ { -1 };
    std::atomic<int> passesStarted_ { 0 };
    // The file of the picture waiting in the filter for its first result,
    // why it could be read only in part (empty when it is whole) and which
    // of the file's pictures it is (empty for a file of one).
    QString waitingFile_;
    QString waitingDamage_;
    QString waitingNote_;
    std::function<void()> bandProbe_;
};
