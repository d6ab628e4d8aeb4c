#include "moxelFilterWorker.h"

#include "moxelFilter.h"
#include "passControl.h"
#include "pictureFile.h"

#include <QCoreApplication>
#include <opencv2/core.hpp>

moxelFilterWorker::moxelFilterWorker(const filterParameters& initial)
    : filter_(std::make_unique<moxelFilter>(initial))
{
    qRegisterMetaType<filterParameters>();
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

passControl moxelFilterWorker::controlFor(quint64 ticket, bool stoppableByNewer)
{
    ++passesStarted_;
    lastPercent_.store(-1);
    passControl control;
    control.stopRequested = [this, ticket, stoppableByNewer] {
        if (bandProbe_)
            bandProbe_();
        return stoppableByNewer ? superseded(ticket) : closing_.load();
    };
    control.progress = [this, ticket](double fraction) {
        const int percent = int(fraction * 100.0);
        int seen = lastPercent_.load();
        while (percent > seen) {
            if (lastPercent_.compare_exchange_weak(seen, percent)) {
                emit progressed(ticket, percent);
                break;
            }
        }
    };
    return control;
}

void moxelFilterWorker::answer(quint64 ticket)
{
    opening_ = false;
    emit finished(ticket, filter_->resultImage(), filter_->resultParameters());
}

void moxelFilterWorker::reportFailure(quint64 ticket, bool opening, const QString& fileName, const std::exception& error)
{
    emit failed(ticket, opening, fileName, failureReason(error), filter_->parameters());
}

void moxelFilterWorker::filter(quint64 ticket, const filterParameters& wanted)
{
    // A newer request carries newer values and is answered instead.
    if (superseded(ticket))
        return;
    try {
        if (filter_->update(wanted, controlFor(ticket, true)))
            answer(ticket);
    } catch (const std::exception& error) {
        if (!superseded(ticket))
            reportFailure(ticket, opening_, openingFile_, error);
    }
}

void moxelFilterWorker::openFile(quint64 ticket, const QString& fileName, const filterParameters& wanted)
{
    if (closing_.load() || latestOpen_.load() != ticket)
        return;
    QString readError;
    QImage picture = readPicture(fileName, &readError);
    // The latest Open wins: a picture superseded while it was read is dropped.
    if (closing_.load() || latestOpen_.load() != ticket)
        return;
    if (picture.isNull()) {
        finishEarlierPicture(ticket, wanted);
        emit failed(ticket, true, fileName, readError, filter_->parameters());
        return;
    }
    takePicture(ticket, std::move(picture), fileName, wanted);
}

void moxelFilterWorker::openImage(quint64 ticket, QImage picture, const filterParameters& wanted)
{
    if (closing_.load() || latestOpen_.load() != ticket)
        return;
    takePicture(ticket, std::move(picture), QString(), wanted);
}

void moxelFilterWorker::takePicture(quint64 ticket, QImage picture, const QString& fileName, const filterParameters& wanted)
{
    try {
        // Values changed while the picture was read come with the request
        // that supersedes this one: the first pass then stops at once, but
        // the picture is taken and that request filters it.
        const bool done = filter_->setImage(std::move(picture), wanted, controlFor(ticket, true));
        opening_ = true;
        openingFile_ = fileName;
        if (done)
            answer(ticket);
    } catch (const std::exception& error) {
        // The filter kept its previous picture.
        finishEarlierPicture(ticket, wanted);
        reportFailure(ticket, true, fileName, error);
    }
}

// An Open that fails leaves the picture before it. If that one was itself
// taken by an Open whose first pass was cut short, it still has no result:
// it gets one now, as if the failed Open had not happened.
void moxelFilterWorker::finishEarlierPicture(quint64 ticket, const filterParameters& wanted)
{
    if (!opening_ || superseded(ticket))
        return;
    try {
        if (filter_->update(wanted, controlFor(ticket, true)))
            answer(ticket);
    } catch (const std::exception&) {
        // Reported with the failed Open; the next request tries again.
    }
}

void moxelFilterWorker::save(quint64 saveNumber, const QString& fileName, const filterParameters& wanted)
{
    if (closing_.load())
        return;
    bool written = false;
    QString reason;
    try {
        if (filter_->update(wanted, controlFor(0, false)))
            written = filter_->saveImage(fileName, &reason);
    } catch (const std::exception& error) {
        written = false;
        reason = failureReason(error);
    }
    emit saved(saveNumber, fileName, written, reason);
}
