// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "canvasView.h"
#include "filterParameters.h"
#include "moxelFilterWorker.h"
#include "workerRequest.h"

#include <QImage>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <functional>
#include <optional>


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
    // before, once what is pending has run; answered by saveFinished(). If
    // that Open is refused, so is the Save: nothing is written.
    void saveImage(const QString& fileName);

    // A result is on screen.
    bool hasImage() const { return !resultImage_.isNull(); }
    // A picture is open or being opened: there is, or will be, something to save.
    bool hasPicture() const { return hasImage() || opening() || waitingPicture_.has_value(); }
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
    QString pictureFile() const;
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

    // How the picture lies on the canvas (canvasView.h); the keys of the
    // window reach it here, the wheel and dragging over the canvas itself.
    const canvasView& view() const { return view_; }
    // Where displayImage() lies on the canvas, in device pixels.
    QPoint displayOrigin() const { return displayOrigin_; }
    void showActualPixels();
    void toggleFit();
    void zoomIn();
    void zoomOut();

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
    // The view changed its scale: what the status bar says of it ("100 %").
    void zoomChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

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
    // The picture a Save asked now writes: the one being opened, else the
    // one still waiting for its result, else the one on screen (its file
    // and its Open's ticket).
    openedPictureNotes pictureToSave() const;
    void send(workerRequest request);
    void requestPass();
    void requestOpen(const QString& fileName, QImage image);
    void takeReport(const workerReport& report);
    void takeScreenImage(quint64 ticket, const QImage& screen, QSize picture, QPoint origin, double scale);
    void takeProgress(quint64 ticket, int percent);
    void takeSaveProgress(quint64 ticket, int percent);
    void takeSaved(quint64 ticket, const QString& fileName, bool written, const QString& reason);
    void present(screenShows what);
    void makeDisplayImage();
    QImage viewOf(const QImage& picture);
    // The view a request's screen image is made for: a new picture is
    // shown from its middle.
    canvasView viewFor(workerRequest::kind what) const;
    // Where the screen image ahead lies, when the view still lays its
    // picture as it was made for: false when it does not any more.
    bool placeAhead();
    // The pointer's place over the canvas in device pixels, if it is there.
    std::optional<QPointF> pointerOnCanvas() const;
    void viewChanged();
    void tellZoom();
    void workStarted();
    void settle();
    void showBusy();
    QString statusText() const;

    filterParameters parameters_;
    filterParameters resultParameters_;
    QImage resultImage_;
    QImage aheadImage_;
    QSize aheadPicture_;          // its picture's size; empty: made for the stretched view
    viewPlacement aheadPlacement_;
    QImage displayImage_;
    QPoint displayOrigin_;
    screenShows shows_ = screenShows::nothing;
    canvasView view_;
    // The result reduced to the view's scale (below 100 %), kept while the
    // picture is dragged; and what it was made of.
    QImage reduced_;
    qint64 reducedFrom_ = 0;
    std::optional<QPointF> dragFrom_;

    // Tickets (workerRequest.h): the latest taken, the latest Open or change,
    // the latest Open, the latest Save, and the latest answered by a report
    // and by saved(). Requests are answered in their order.
    quint64 lastTicket_ = 0;
    quint64 latestScreenRequest_ = 0;
    quint64 openTicket_ = 0;
    // An answered Open's picture still without a result, as the last report
    // told: an Open after it was refused while it was being filtered.
    std::optional<openedPictureNotes> waitingPicture_;
    quint64 latestSave_ = 0;
    quint64 answered_ = 0;
    quint64 savesAnswered_ = 0;
    QString openingName_;
    QString openingFile_;
    openedPictureNotes shownPicture_;  // of the picture on screen
    QString savingName_;
    int savePercent_ = -1;      // of the latest save's writing; -1 before it begins
    int percent_ = 0;

    QTimer busyDelay_;
    bool showingBusy_ = false;

    QThread thread_;
    moxelFilterWorker* worker_;
};
