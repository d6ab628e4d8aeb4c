// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"
#include "workerRequest.h"

#include <QImage>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <functional>

class moxelFilterWorker;
struct workerReport;

// The picture area of the main window. It keeps the values the controls
// stored, hands the work to a filter worker on a thread of its own, and
// shows what the worker last reported: a finished result stretched to the
// canvas's whole size, and the values it was made with; the window never
// waits for a pass. Until the first picture is opened a control change
// only stores its value. Anything that runs longer than a moment shows a
// busy cursor over the canvas and a status text (statusChanged).
class moxelCanvas : public QLabel {
    Q_OBJECT

public:
    moxelCanvas();
    ~moxelCanvas() override;

    // Reads the file and filters it beside the window. Answered by the new
    // result on screen or by openFailed().
    void openFile(const QString& fileName);
    // The same with a picture already read (not null).
    void setImage(QImage image);
    // Writes the result for the values stored now and the picture opened
    // before, once what is pending has run; answered by saveFinished().
    void saveImage(const QString& fileName);

    // A result is on screen.
    bool hasImage() const { return !resultImage_.isNull(); }
    // A picture is open or being opened: there is, or will be, something to save.
    bool hasPicture() const { return hasImage() || opening(); }
    // Something is pending: an Open, a pass or a save.
    bool isBusy() const;
    // A Save has not been answered yet.
    bool isSaving() const { return savesAnswered_ < latestSave_; }
    // The values the controls stored; the result on screen catches up with them.
    const filterParameters& parameters() const { return parameters_; }
    // The last finished result (full size), the values it was made with, and
    // what the canvas paints: that result sampled to the canvas's size in
    // the screen's pixels (pixelSize(); screenSampling.h), marked with the
    // device pixel ratio, or, while a pass runs, the exact picture its result
    // will give, sent ahead by the worker.
    const QImage& resultImage() const { return resultImage_; }
    const filterParameters& resultParameters() const { return resultParameters_; }
    const QImage& displayImage() const { return displayImage_; }
    // The file of the picture a Save now would write: the one being opened,
    // else the one on screen; empty when that picture came as an image.
    QString pictureFile() const { return opening() ? openingFile_ : pictureFile_; }
    // The canvas's size in the screen's pixels (devicePixelSize()): the
    // size of the display image, which carries the device pixel ratio.
    QSize pixelSize() const;
    // Passes the worker has started (one stopped early counts too).
    int passesStarted() const;
    // The window closes for good: the running pass stops at its next row
    // band and no request after it is computed.
    void stopWorking();

    // Tests: `probe` runs before every row band of every later pass, on the
    // filter's threads (to slow a pass down, or to make a band fail).
    void setBandProbe(std::function<void()> probe);

signals:
    // A control change could not be filtered (out of memory); the previous
    // result stays on screen and the stored values went back to the ones it
    // was made with (parametersRestored came first).
    void filterFailed(const QString& reason);
    // The stored values went back to `parameters`, those of the result on
    // screen: the controls should show them.
    void parametersRestored(const filterParameters& parameters);
    // The picture could not be opened: unreadable (`reason` empty) or not
    // filtered. The previous picture and result stay.
    void openFailed(const QString& fileName, const QString& reason);
    // The picture now on screen could be read only in part (a damaged file:
    // `damage` is the decoder's reason), or is one of several in its file
    // (`note`: "first of 3 pictures"); the other one is empty.
    void pictureReadInPart(const QString& fileName, const QString& damage, const QString& note);
    // `reason`: as moxelFilterWorker::saved's.
    void saveFinished(const QString& fileName, bool written, const QString& reason);
    // A newly opened picture is on screen, read from `fileName` (empty when
    // it came as an image).
    void pictureOpened(const QString& fileName);
    // What is running, for the status bar; empty when nothing is.
    void statusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void setEdgeThreshold(int value);
    void setToQuantize(bool value);
    void setQuantizeLevels(int value);
    void setDistSigma(int value);
    void setColSigma(int value);

private:
    // What the canvas shows, moved only by present():
    //
    //   event                                          shows
    //   a report with a new result                     result (the one before handed back)
    //   a report without one                           result, or nothing before the first
    //   the screen image of the latest Open or change  ahead
    //   a resize, another screen scaling               the same, made afresh for the canvas's pixels
    //
    // result: the last result reported, sampled to the canvas's pixels;
    // ahead: the exact picture the latest request's result will give, sent
    // ahead of that result (stretched while the canvas has another size).
    enum class screenShows { nothing, result, ahead };

    bool opening() const { return answered_ < openTicket_; }
    void send(workerRequest request);
    void requestPass();
    void requestOpen(const QString& fileName, QImage image);
    void takeReport(const workerReport& report);
    void takeScreenImage(quint64 ticket, const QImage& screen);
    void takeProgress(quint64 ticket, int percent);
    void takeSaveProgress(quint64 ticket, int percent);
    void takeSaved(quint64 ticket, const QString& fileName, bool written, const QString& reason);
    void present(screenShows what);
    void makeDisplayImage();
    void workStarted();
    void settle();
    void showBusy();
    QString statusText() const;

    filterParameters parameters_;
    filterParameters resultParameters_;
    QImage resultImage_;
    QImage aheadImage_;
    QImage displayImage_;
    screenShows shows_ = screenShows::nothing;

    // Tickets (workerRequest.h): the latest taken, the latest Open or change,
    // the latest Open, the latest Save, and the latest answered by a report
    // and by saved(). Requests are answered in their order.
    quint64 lastTicket_ = 0;
    quint64 latestScreenRequest_ = 0;
    quint64 openTicket_ = 0;
    quint64 latestSave_ = 0;
    quint64 answered_ = 0;
    quint64 savesAnswered_ = 0;
    QString openingName_;
    QString openingFile_;
    QString pictureFile_;
    QString savingName_;
    int savePercent_ = -1;      // of the latest save's writing; -1 before it begins
    int percent_ = 0;

    QTimer busyDelay_;
    bool showingBusy_ = false;

    QThread thread_;
    moxelFilterWorker* worker_;
};
