// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "canvasView.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The zoom steps, as most picture viewers take them.
constexpr std::array<double, 14> steps { 1.0 / 16, 1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 2.0 / 3,
                                         1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0 };
constexpr double largestZoom = 8.0;

// The point of a picture of `length` pixels at `scale` that may lie in the
// middle of a canvas of `canvas`: the picture's middle when it fits, else
// any point that leaves no margin on one side only.
double clampedCentre(double centre, int length, int canvas, double scale)
{
    const double shown = length * scale;
    if (shown <= canvas)
        return 0.5;
    const double half = canvas / 2.0 / shown;
    return std::clamp(centre, half, 1.0 - half);
}

// Where the picture starts on the canvas, `centre` (a part of its length) in
// the canvas's middle; kept exact, so that zooming step after step never
// drifts.
double exactOrigin(int length, int canvas, double scale, double centre)
{
    return canvas / 2.0 - clampedCentre(centre, length, canvas, scale) * length * scale;
}

} // namespace

double canvasView::fittedScale(QSize picture, QSize canvas)
{
    if (picture.isEmpty() || canvas.isEmpty())
        return 1.0;
    return std::min(double(canvas.width()) / picture.width(), double(canvas.height()) / picture.height());
}

double canvasView::scale(QSize picture, QSize canvas) const
{
    return mode_ == mode::zoomed ? scale_ : fittedScale(picture, canvas);
}

QPointF canvasView::origin(QSize picture, QSize canvas) const
{
    const double s = scale(picture, canvas);
    const QPointF centre = mode_ == mode::zoomed ? centre_ : QPointF(0.5, 0.5);
    return QPointF(exactOrigin(picture.width(), canvas.width(), s, centre.x()),
                   exactOrigin(picture.height(), canvas.height(), s, centre.y()));
}

viewPlacement canvasView::placement(QSize picture, QSize canvas) const
{
    const QPointF at = origin(picture, canvas);
    return { QPoint(int(std::lround(at.x())), int(std::lround(at.y()))), scale(picture, canvas) };
}

QString canvasView::zoomText(QSize picture, QSize canvas) const
{
    if (mode_ == mode::stretched)
        return QCoreApplication::translate("moxelFilterWindow", "Stretched");
    const double percent = scale(picture, canvas) * 100.0;
    // Below 10 % a whole number says too little.
    const QString number = percent < 10.0 ? QString::number(percent, 'f', 1) : QString::number(std::lround(percent));
    return QCoreApplication::translate("moxelFilterWindow", "%1 %").arg(number);
}

bool canvasView::canPan(QSize picture, QSize canvas) const
{
    if (mode_ != mode::zoomed)
        return false;
    return picture.width() * scale_ > canvas.width() || picture.height() * scale_ > canvas.height();
}

QPointF canvasView::pictureAt(QPointF device, QSize picture, QSize canvas) const
{
    if (mode_ == mode::stretched)
        return QPointF(device.x() * picture.width() / std::max(canvas.width(), 1),
                       device.y() * picture.height() / std::max(canvas.height(), 1));
    return (device - origin(picture, canvas)) / scale(picture, canvas);
}

// The middle of the canvas on the picture laid from `at` at the zoomed
// scale, kept where the picture's edges allow.
void canvasView::centreFrom(QPointF at, QSize picture, QSize canvas)
{
    const QPointF middle = (QPointF(canvas.width(), canvas.height()) / 2.0 - at) / scale_;
    centre_ = QPointF(clampedCentre(middle.x() / picture.width(), picture.width(), canvas.width(), scale_),
                      clampedCentre(middle.y() / picture.height(), picture.height(), canvas.height(), scale_));
}

void canvasView::zoomTo(double scale, QSize picture, QSize canvas, std::optional<QPointF> around)
{
    if (picture.isEmpty() || canvas.isEmpty())
        return;
    const QPointF device = around.value_or(QPointF(canvas.width(), canvas.height()) / 2.0);
    const QPointF point = pictureAt(device, picture, canvas);
    mode_ = mode::zoomed;
    scale_ = scale;
    // The point stays under `device`, as far as the picture's edges allow.
    centreFrom(device - point * scale, picture, canvas);
}

void canvasView::showActualPixels(QSize picture, QSize canvas, std::optional<QPointF> pointer)
{
    if (!pointer) {
        mode_ = mode::zoomed;
        scale_ = 1.0;
        centre_ = QPointF(0.5, 0.5);
        return;
    }
    zoomTo(1.0, picture, canvas, pointer);
}

void canvasView::toggleFit()
{
    mode_ = mode_ == mode::fitted ? mode::stretched : mode::fitted;
}

void canvasView::zoomIn(QSize picture, QSize canvas, std::optional<QPointF> around)
{
    const double now = scale(picture, canvas);
    const double largest = std::max(largestZoom, fittedScale(picture, canvas));
    const auto next = std::upper_bound(steps.begin(), steps.end(), now * 1.0001);
    const double wanted = next == steps.end() ? largest : std::min(*next, largest);
    if (wanted > now * 1.0001)
        zoomTo(wanted, picture, canvas, around);
}

void canvasView::zoomOut(QSize picture, QSize canvas, std::optional<QPointF> around)
{
    if (mode_ != mode::zoomed)
        return;
    const double fitted = fittedScale(picture, canvas);
    const auto below = std::lower_bound(steps.begin(), steps.end(), scale_ * 0.9999);
    if (below == steps.begin() || *std::prev(below) <= fitted * 1.0001) {
        mode_ = mode::fitted;
        return;
    }
    zoomTo(*std::prev(below), picture, canvas, around);
}

void canvasView::panBy(QPointF delta, QSize picture, QSize canvas)
{
    if (!canPan(picture, canvas))
        return;
    // Past an edge the picture stops; so does the point kept in the middle.
    centreFrom(origin(picture, canvas) + delta, picture, canvas);
}
