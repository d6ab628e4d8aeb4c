// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "canvasView.h"
#include "filterParameters.h"
#include "moxelFilterWorker.h"
#include "workerRequest.h"

#include <QImage>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>

// The window's side of the filter: the worker on a thread of its own, the
// values the controls stored, the tickets of the requests sent and answered
// (workerRequest.h), the picture a Save would write, whether anything is
// pending and what the status bar says of it. It mirrors what the worker
// reports and decides nothing about the screen: the canvas shows what it
// passes on (screenReported, screenImageCame) and handles input.
class filterSession : public QObject {
    Q_OBJECT

public:
    explicit filterSession(QObject* parent = nullptr);
    ~filterSession() override;

    // An Open of a file, or of a picture already read (`fileName` empty),
    // with the canvas's pixels and view for its screen image.
    void open(const QString& fileName, QImage picture, QSize canvas, const canvasView& view);
    // Stores `wanted` and, once a picture is open or coming, asks for its result.
    void change(const filterParameters& wanted, QSize canvas, const canvasView& view);
    // Writes the result for the values stored now and the picture opened
    // before, once what is pending has run; answered by saveFinished().
    void save(const QString& fileName);
    // Asks for the picture on screen as it was read (originalReady).
    void askForOriginal();
    // A result the canvas no longer shows, for the next pass to write into.
    void recycle(QImage result);
    // The window closes for good: the running pass stops at its next row
    // band and no request after it is computed.
    void stopWorking();

    // An Open has not been answered yet.
    bool opening() const { return answered_ < openTicket_; }
    // A picture has a result, or is being opened, or was opened and waits
    // for its result: there is, or will be, something to save.
    bool hasPicture() const { return hasResult_ || opening() || waitingPicture_.has_value(); }
    // Something is pending: an Open, a pass or a save.
    bool isBusy() const { return answered_ < latestScreenRequest_ || isSaving(); }
    // A Save has not been answered yet.
    bool isSaving() const { return savesAnswered_ < latestSave_; }
    const filterParameters& parameters() const { return parameters_; }
    const filterParameters& resultParameters() const { return resultParameters_; }
    // The picture on screen: its file, notes and Open's ticket.
    const openedPictureNotes& shownPicture() const { return shownPicture_; }
    // The picture a Save asked now writes: the one being opened, else the
    // one still waiting for its result, else the one on screen.
    openedPictureNotes pictureToSave() const;
    // Passes the worker has started (one stopped early counts too).
    int passesStarted() const { return worker_->passesStarted(); }
    // Tests: `probe` runs before every row band of every later pass, on the
    // filter's threads.
    void setBandProbe(std::function<void()> probe);

signals:
    // A report of the worker, once the session has taken what it tells of
    // tickets, pictures and values: the canvas shows its result.
    void screenReported(const workerReport& report);
    // The exact picture the latest Open or change will give, ahead of its
    // result (moxelFilterWorker::screenImageReady).
    void screenImageCame(const QImage& screen, QSize picture, QPoint origin, double scale);
    // Answers askForOriginal() (moxelFilterWorker::originalReady).
    void originalReady(quint64 openTicket, const QImage& original, const QString& failure);
    // Work has run longer than a moment (a busy cursor is due), or all is done.
    void busyShown(bool busy);
    // The same signals as moxelCanvas's, which passes them on.
    void filterFailed(const QString& reason);
    void parametersRestored(const filterParameters& parameters);
    void openFailed(const QString& fileName, const QString& reason);
    void pictureReadInPart(const QString& fileName, const QString& damage, const QString& note);
    void saveFinished(const QString& fileName, bool written, const QString& reason);
    void pictureOpened(const QString& fileName);
    void statusChanged(const QString& text);

private:
    void send(workerRequest request);
    void takeReport(const workerReport& report);
    void takeScreenImage(quint64 ticket, const QImage& screen, QSize picture, QPoint origin, double scale);
    void takeProgress(quint64 ticket, int percent);
    void takeSaveProgress(quint64 ticket, int percent);
    void takeSaved(quint64 ticket, const QString& fileName, bool written, const QString& reason);
    void workStarted();
    void settle();
    void showBusy();
    QString statusText() const;

    filterParameters parameters_;
    filterParameters resultParameters_;
    bool hasResult_ = false;

    // Tickets: the latest taken, the latest Open or change, the latest Open,
    // the latest Save, and the latest answered by a report and by saved().
    // Requests are answered in their order.
    quint64 lastTicket_ = 0;
    quint64 latestScreenRequest_ = 0;
    quint64 openTicket_ = 0;
    quint64 latestSave_ = 0;
    quint64 answered_ = 0;
    quint64 savesAnswered_ = 0;
    // An answered Open's picture still without a result, as the last report
    // told: an Open after it was refused while it was being filtered.
    std::optional<openedPictureNotes> waitingPicture_;
    QString openingName_;
    QString openingFile_;
    openedPictureNotes shownPicture_;
    QString savingName_;
    int savePercent_ = -1;  // of the latest save's writing; -1 before it begins
    int percent_ = 0;

    QTimer busyDelay_;
    bool showingBusy_ = false;

    QThread thread_;
    moxelFilterWorker* worker_;
};
