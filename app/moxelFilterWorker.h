#pragma once

#include "filterParameters.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class moxelFilter;
struct passControl;

// Runs the filter beside the window, on a thread of its own; it alone touches
// the filter's buffers. The window side numbers its requests (tickets that
// only grow) and queues them here; only the latest one is worth computing:
// a request already superseded when its turn comes is skipped, and a running
// pass stops at its next row band as soon as a newer request exists. The
// latest request is always answered, by finished() or failed().
//
// Results leave as implicitly shared QImages: the filter writes each pass
// into a buffer nobody else holds, so a result stays whole on the window's
// side while later passes run.
class moxelFilterWorker : public QObject {
    Q_OBJECT

public:
    explicit moxelFilterWorker(const filterParameters& initial);
    ~moxelFilterWorker() override;

    // Thread-safe: called on the window's thread just before it queues the
    // request with that ticket, so that the pass running now stops.
    void supersede(quint64 ticket) { latest_.store(ticket); }
    void supersedeOpen(quint64 ticket) { latestOpen_.store(ticket); }
    // Thread-safe: stops the running pass at its next band and refuses
    // every request after it.
    void shutDown() { closing_.store(true); }

    // What to tell the user when filtering a picture failed with `error`.
    static QString failureReason(const std::exception& error);

    // Requests; queued from the window's thread, run on the worker's.
    // Filters the current picture with `wanted`.
    void filter(quint64 ticket, const filterParameters& wanted);
    // Reads the file (or takes the picture) and filters it with `wanted`,
    // unless a newer Open has come in meanwhile.
    void openFile(quint64 ticket, const QString& fileName, const filterParameters& wanted);
    void openImage(quint64 ticket, QImage picture, const filterParameters& wanted);
    // Brings the result up to `wanted` (not stoppable by newer requests, only
    // by shutting down) and writes it. Answered by saved().
    void save(quint64 saveNumber, const QString& fileName, const filterParameters& wanted);
    // Thread-safe: passes begun so far (one stopped early counts too).
    int passesStarted() const { return passesStarted_.load(); }
    // Tests: called before every row band, on the pool's threads.
    void setBandProbe(std::function<void()> probe) { bandProbe_ = std::move(probe); }

signals:
    void finished(quint64 ticket, const QImage& result, const filterParameters& parameters);
    // `opening`: the picture opened last (`fileName`, empty when it came as
    // an image) could not be read or never got its first result; otherwise a
    // control change failed and `kept` holds the values the filter kept.
    void failed(quint64 ticket, bool opening, const QString& fileName, const QString& reason,
                const filterParameters& kept);
    // Whole percent of the running pass, each value once.
    void progressed(quint64 ticket, int percent);
    // `reason` says why nothing was written.
    void saved(quint64 saveNumber, const QString& fileName, bool written, const QString& reason);

private:
    bool superseded(quint64 ticket) const { return closing_.load() || latest_.load() != ticket; }
    passControl controlFor(quint64 ticket, bool stoppableByNewer);
    void takePicture(quint64 ticket, QImage picture, const QString& fileName, const filterParameters& wanted);
    void finishEarlierPicture(quint64 ticket, const filterParameters& wanted);
    void answer(quint64 ticket);
    void reportFailure(quint64 ticket, bool opening, const QString& fileName, const std::exception& error);

    std::unique_ptr<moxelFilter> filter_;
    std::atomic<quint64> latest_ { 0 };
    std::atomic<quint64> latestOpen_ { 0 };
    std::atomic<bool> closing_ { false };
    std::atomic<int> lastPercent_ { -1 };
    std::atomic<int> passesStarted_ { 0 };
    // Whether the picture taken last still waits for its first result, and its file.
    bool opening_ = false;
    QString openingFile_;
    std::function<void()> bandProbe_;
};
