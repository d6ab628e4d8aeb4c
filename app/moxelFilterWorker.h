// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"
#include "workerRequest.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <opencv2/core.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class arrivingRows;
class moxelFilter;
class pictureDecoding;
struct passControl;
struct workingPictureReading;

// What a report tells of a picture newly on screen: the file it was read
// from (empty when it came read), why it could be read only in part (empty
// when it is whole) and which of the file's pictures it is (empty for a file
// of one).
struct openedPictureNotes {
    QString file;
    QString damage;
    QString note;
    quint64 openTicket = 0;  // the Open that asked for it
};

// What the worker tells the window after a request: the one record of what
// the screen shows (the result and the values it was made with), and what
// went wrong on the way.
struct workerReport {
    explicit workerReport(quint64 answering = 0) : ticket(answering) {}

    quint64 ticket;                      // the request answered, and every one before it
    QImage result;                       // null while no picture has a result
    bool newResult = false;              // `result` is not the one reported before
    filterParameters resultParameters;   // the values `result` was made with
    std::optional<openedPictureNotes> opened; // `result` is the first of a newly opened picture
    // The opened picture still without a result once this report is out,
    // if any: what a Save asked now writes, since no newer Open was answered.
    std::optional<openedPictureNotes> waiting;
    // Opens that failed, oldest first: the pictures before them stay.
    struct refusal {
        QString file;    // empty when the picture came as an image
        QString reason;  // empty when the file could not be read at all
    };
    QList<refusal> refusals;
    QString filterFailure;               // a pass of the shown picture failed: why
};
Q_DECLARE_METATYPE(workerReport)

// Runs the filter beside the window, on a thread of its own; it alone touches
// the filter's buffers. It runs the window's requests (workerRequest.h)
// strictly in their order, so what the user gets is what they give one after
// another: a Save writes the picture opened before it, filtered with the
// values of its moment, and an Open that fails leaves the picture before it.
//
// Only the latest Open or change is worth computing at once: the window
// tells the worker of each (supersede()) before queuing it, the pass running
// then stops at its next row band, and a change already superseded when its
// turn comes is skipped. Stopping only postpones work: a picture whose first
// pass stopped waits in the filter beside the one on screen, and the next
// request finishes it.
//
// The pictures it holds, in the filter: the one on screen ("shown", none
// before the first Open), at most one opened picture still without a result
// ("waiting"), and the waiting picture that one replaced ("set aside"),
// kept until the newer one is sure to be shown: an Open still being read or
// filtered is the picture the user asked for, and a later Open that fails
// must leave it as it was. The worker keeps each one's openedPictureNotes
// and its Open's ticket until a report shows it. What moves them:
//
//   event                                 waiting              set aside            shown
//   an Open has read its picture, or      the new one          the one waiting      stays
//   its decoder begins to write it                             before, if any (an
//   (wait)                                                     older one dropped)
//   the waiting picture's first pass      none; the report     none                 the waiting one
//   completes (bringUpTo)                 tells what was
//                                         opened
//   that pass is stopped by a newer       stays                stays                stays
//   request
//   that pass fails (bringUpTo), or its   the one set aside    none                 stays
//   decoder gives up (dropWaiting); the   (none if none)
//   Open is refused unless another
//   reader reads the file
//   an Open that cannot be read           stays                stays                stays
//   (refuseOpen)
//
// A Save writes the picture of the Open before it: when that Open is
// refused, so is the Save, with the Open's reason.
//
// Results leave as implicitly shared QImages: the filter writes each pass
// into a buffer nobody else holds, and the window hands back the result it
// no longer shows (recycle()), so that its memory serves the next pass.
class moxelFilterWorker : public QObject {
    Q_OBJECT

public:
    explicit moxelFilterWorker(const filterParameters& initial);
    ~moxelFilterWorker() override;

    // Thread-safe: called on the window's thread just before it queues an
    // Open or a change with that ticket, so that the pass running now stops.
    void supersede(quint64 ticket) { latest_.store(ticket); }
    // Thread-safe: stops the running pass at its next band and refuses
    // every request after it.
    void shutDown() { closing_.store(true); }

    // What to tell the user when filtering a picture failed with `error`.
    static QString failureReason(const std::exception& error);

    // Runs a request: queued from the window's thread, run on the worker's.
    // Before a pass that takes long, an Open or a change sends the exact
    // picture at the canvas's size (screenImageReady), made from the few
    // pixels the canvas shows, and then computes the full result.
    void take(workerRequest request);
    // A result the window no longer holds, for the next pass to write into.
    void recycle(QImage result);
    // Sends the picture on screen as it was read (originalReady), for the
    // window to show in place of its result.
    void lookUpOriginal();

    // Thread-safe: passes begun so far (one stopped early counts too).
    int passesStarted() const { return passesStarted_.load(); }
    // Tests: called before every row band, on the pool's threads.
    void setBandProbe(std::function<void()> probe) { bandProbe_ = std::move(probe); }

signals:
    void reported(const workerReport& report);
    // The picture the canvas will show once the result for request `ticket`
    // is complete, ahead of that result: over the whole canvas for a
    // stretched view (`scale` 0), else the part of a picture of `picture`
    // pixels laid from `origin` at `scale` (viewSampling.h) that the canvas shows.
    void screenImageReady(quint64 ticket, const QImage& screen, QSize picture, QPoint origin, double scale);
    // Whole percent of the running pass, each value once.
    void progressed(quint64 ticket, int percent);
    // Whole percent of the file written by the save with that ticket, each value once.
    void saveProgressed(quint64 ticket, int percent);
    // Answers a save; `reason` says why nothing was written, or for a file
    // written, what it was written without ("saved without its colour
    // profile: ...", empty when nothing was left out).
    void saved(quint64 ticket, const QString& fileName, bool written, const QString& reason);
    // Answers lookUpOriginal(): the picture the Open with ticket `openTicket`
    // read, whose result is on screen (null with no picture, or when there
    // was no memory for the copy: `failure` says why).
    void originalReady(quint64 openTicket, const QImage& original, const QString& failure);

private:
    bool superseded(quint64 ticket) const { return closing_.load() || latest_.load() != ticket; }
    passControl controlFor(quint64 ticket, bool stoppableByNewer, double from = 0.0);
    void reportProgress(quint64 ticket, double fraction);

    void change(const workerRequest& request);
    void open(workerRequest& request);
    void save(const workerRequest& request);
    void openArriving(const workerRequest& request, pictureDecoding& decoding, cv::Mat buffer);
    void openRead(const workerRequest& request, workingPictureReading reading, double decodedShare);

    void wait(workingPictureReading& reading, const workerRequest& request,
              std::shared_ptr<arrivingRows> arriving = {});
    void dropWaiting();
    void refuse(workerReport& report, quint64 openTicket, const QString& fileName, const QString& reason);
    void refuseOpen(const workerRequest& request, const QString& reason);
    QString saveRefusal(const workerRequest& request) const;
    void showScreenFirst(const workerRequest& request);
    // `progressFrom`: the part of the percentage already told (an Open's decoding).
    bool bringUpTo(quint64 ticket, const filterParameters& wanted, bool stoppableByNewer, workerReport& report,
                   double progressFrom = 0.0);
    void answer(const workerRequest& request, workerReport& report, double progressFrom = 0.0);
    // The filter has a result the last report did not carry.
    bool hasNewResult() const;
    bool screenChanged(const workerReport& report) const;
    void publish(workerReport& report);
    void prepareForChanges();

    std::unique_ptr<moxelFilter> filter_;
    std::atomic<quint64> latest_ { 0 };
    std::atomic<bool> closing_ { false };
    std::atomic<int> lastPercent_ { -1 };
    std::atomic<int> passesStarted_ { 0 };
    std::optional<openedPictureNotes> waiting_;   // with the filter's waiting picture, and only then
    std::optional<openedPictureNotes> setAside_;  // with the one it set aside
    quint64 shownOpen_ = 0;                   // the ticket of the Open of the picture shown
    // Why Opens since the one shown were refused, by ticket, for the Saves behind them.
    std::map<quint64, QString> refusedOpens_;
    quint64 reportedResult_ = 0;            // the filter's resultNumber() the last report carried
    std::function<void()> bandProbe_;
};
