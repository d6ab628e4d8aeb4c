// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "viewSampling.h"

#include <QPointF>
#include <QSize>
#include <QString>

#include <optional>

// How the canvas lays the picture over itself, as the user chose it; kept
// from one picture to the next while the program runs. Sizes and points are
// in the canvas's device pixels and the picture's pixels.
//
//   mode        shows                                        entered by
//   stretched   the whole picture over the whole canvas,     the start; Ctrl+0 from fitted
//               its shape given up
//   fitted      the whole picture with its shape, centred    Ctrl+0; zooming out to it
//   zoomed      the picture at a scale of its own (100 %:    Ctrl+1; zooming in; the wheel
//               one pixel per device pixel) around a point
class canvasView {
public:
    enum class mode { stretched, fitted, zoomed };

    mode current() const { return mode_; }
    // Where the picture lies, for fitted and zoomed (stretched keeps no
    // shape: each axis has a scale of its own).
    viewPlacement placement(QSize picture, QSize canvas) const;
    // The scale shown, for fitted and zoomed.
    double scale(QSize picture, QSize canvas) const;
    // What the status bar says of the view: "100 %", "Stretched".
    QString zoomText(QSize picture, QSize canvas) const;
    // Whether dragging moves the picture: it is larger than the canvas.
    bool canPan(QSize picture, QSize canvas) const;

    // Actual pixels, keeping the picture point under `pointer` where it is,
    // or else showing the picture's middle in the canvas's middle.
    void showActualPixels(QSize picture, QSize canvas, std::optional<QPointF> pointer);
    // Fitted, or stretched again when it is fitted already.
    void toggleFit();
    // The next step up or down, from the fitted view to 800 %, keeping the
    // picture point under `around` (else under the canvas's middle) where it is.
    void zoomIn(QSize picture, QSize canvas, std::optional<QPointF> around);
    void zoomOut(QSize picture, QSize canvas, std::optional<QPointF> around);
    // Moves the picture by `delta` device pixels, never past its edges.
    void panBy(QPointF delta, QSize picture, QSize canvas);
    // A new picture is shown from its middle, at the same view.
    void showNewPicture() { centre_ = QPointF(0.5, 0.5); }

private:
    static double fittedScale(QSize picture, QSize canvas);
    // The picture point under a device pixel, as the canvas shows it now.
    QPointF pictureAt(QPointF device, QSize picture, QSize canvas) const;
    void zoomTo(double scale, QSize picture, QSize canvas, std::optional<QPointF> around);
    void centreFrom(QPointF origin, QSize picture, QSize canvas);
    QPointF origin(QSize picture, QSize canvas) const;

    mode mode_ = mode::stretched;
    double scale_ = 1.0;               // zoomed
    QPointF centre_ { 0.5, 0.5 };      // zoomed: the picture point at the canvas's middle, in parts of its size
};
