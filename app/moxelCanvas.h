// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "canvasView.h"
#include "filterParameters.h"
#include "filterSession.h"

#include <QImage>
#include <QLabel>

#include <functional>
#include <optional>


// The picture area of the main window. It shows what its filter session
// (filterSession.h) last passed on from the worker: a finished result
// stretched to the canvas's whole size or in the view the user chose, or the
// exact pixels of that view sent ahead of it; the window never waits for a
// pass. It takes the controls' values, the view's keys, the wheel and
// dragging, and hands the work to the session. Until the first picture is
// opened a control change only stores its value. Anything that runs longer
// than a moment shows a busy cursor over the canvas and a status text
// (statusChanged).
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
    bool hasPicture() const { return session_.hasPicture(); }
    // Something is pending: an Open, a pass or a save.
    bool isBusy() const { return session_.isBusy(); }
    // A Save has not been answered yet.
    bool isSaving() const { return session_.isSaving(); }
    // The values the controls stored; the result on screen catches up with them.
    const filterParameters& parameters() const { return session_.parameters(); }
    // The last finished result (full size), the values it was made with, and
    // what the canvas paints: that result sampled to the canvas's size in
    // the screen's pixels (pixelSize(); screenSampling.h), marked with the
    // device pixel ratio, or, while a pass runs, the exact picture its result
    // will give, sent ahead by the worker.
    const QImage& resultImage() const { return resultImage_; }
    const filterParameters& resultParameters() const { return session_.resultParameters(); }
    const QImage& displayImage() const { return displayImage_; }
    // The file of the picture a Save now would write: the one being opened,
    // else the one on screen; empty when that picture came as an image.
    QString pictureFile() const { return session_.pictureToSave().file; }
    // The canvas's size in the screen's pixels (devicePixelSize()): the
    // size of the display image, which carries the device pixel ratio.
    QSize pixelSize() const;
    // Passes the worker has started (one stopped early counts too).
    int passesStarted() const { return session_.passesStarted(); }
    // The window closes for good: the running pass stops at its next row
    // band and no request after it is computed.
    void stopWorking() { session_.stopWorking(); }

    // Tests: `probe` runs before every row band of every later pass, on the
    // filter's threads (to slow a pass down, or to make a band fail).
    void setBandProbe(std::function<void()> probe) { session_.setBandProbe(std::move(probe)); }

    // How the picture lies on the canvas (canvasView.h); the keys of the
    // window reach it here, the wheel and dragging over the canvas itself.
    const canvasView& view() const { return view_; }
    // Where displayImage() lies on the canvas, in device pixels.
    QPoint displayOrigin() const { return displayOrigin_; }
    void showActualPixels();
    void toggleFit();
    void zoomIn();
    void zoomOut();
    // Shows the picture as it was read in place of its result, at the same
    // view and place, until called again; the result's work goes on meanwhile.
    void toggleOriginal();
    bool showsOriginal() const { return originalWanted_; }

signals:
    // A control change could not be filtered, or the original could not be
    // shown (out of memory); the previous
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
    // The picture as it was read is on screen in place of the result, or no longer.
    void originalShown(bool shown);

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

    void requestPass(const filterParameters& wanted);
    void requestOpen(const QString& fileName, QImage image);
    void takeReport(const workerReport& report);
    void takeScreenImage(const QImage& screen, QSize picture, QPoint origin, double scale);
    void takeOriginal(quint64 openTicket, const QImage& original, const QString& failure);
    void askForOriginal();
    bool originalOnScreen() const;
    void present(screenShows what);
    void makeDisplayImage();
    QImage viewOf(const QImage& picture);
    // `picture` as the view shows it: stretched over the canvas, or viewOf().
    QImage viewed(const QImage& picture);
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
    void showBusy(bool busy);

    filterSession session_;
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
    // The picture on screen as it was read, asked of the worker while the
    // user wants to see it, let go of then and when another picture comes.
    bool originalWanted_ = false;
    QImage original_;
    bool originalTold_ = false;  // what originalShown() said last
};
