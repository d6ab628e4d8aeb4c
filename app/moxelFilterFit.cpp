// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's minimum size: the form places its captions, values and
// sliders at fixed spots sized for one font; where the font in use is wider
// ("Trebuchet MS" is seldom installed, and display scaling rounds text
// differently), a caption would run under its value. So captions and values
// grow to their text, and the minimum keeps them and a canvas in view.
#include "moxelFilterWindow.h"
#include "ui_moxelFilterWindow.h"

#include "moxelCanvas.h"

#include <QFrame>
#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

// The smallest canvas that still shows a picture one can judge.
constexpr QSize smallestCanvas(160, 120);

// A caption ("Distance Sigma:"), the value beside it and its slider, placed
// by hand in a frame of their own.
void fitControl(QLabel* caption, QLabel* value, const QSlider* slider)
{
    const int captionWidth = std::max(caption->width(), caption->sizeHint().width());
    caption->resize(captionWidth, caption->height());
    // The form lets the value overlap its caption's last pixel; a wider
    // caption pushes it right by what the caption needs beyond that.
    const int valueX = std::max(value->x(), caption->x() + caption->sizeHint().width());
    // Room for the slider's widest value, as the label lays out its text
    // (inside its box, indented).
    const QString shown = value->text();
    int valueWidth = value->width();
    for (const int extreme : {slider->minimum(), slider->maximum()}) {
        value->setText(QString::number(extreme));
        valueWidth = std::max(valueWidth, value->sizeHint().width());
    }
    value->setText(shown);
    value->setGeometry(valueX, value->y(), valueWidth, value->height());

    auto* frame = qobject_cast<QFrame*>(caption->parentWidget());
    int right = 0;
    for (const QWidget* child : {static_cast<const QWidget*>(caption), static_cast<const QWidget*>(value),
                                 static_cast<const QWidget*>(slider)})
        right = std::max(right, child->geometry().right() + 1);
    frame->setMinimumWidth(right + frame->frameWidth());
}

} // namespace

void moxelFilterWindow::fitMinimumSize()
{
    fitControl(ui->label_2, ui->label_4, ui->distSigmaSlider);
    fitControl(ui->label_3, ui->label_5, ui->colorSigmaSlider);
    fitControl(ui->label_8, ui->label_7, ui->edgeThresholdSlider);
    fitControl(ui->label_10, ui->label_9, ui->quantizeLevelsSlider);

    // Both frames ignore what their contents ask for when the window is
    // made smaller; an explicit minimum holds.
    canvas->setMinimumSize(smallestCanvas);
    ui->frame->setMinimumSize(ui->frame->minimumSizeHint());
    ui->frame_2->setMinimumWidth(ui->frame_2->minimumSizeHint().width());
    // The form's own minimum width holds unless the panel needs more.
    setMinimumWidth(std::max(minimumWidth(), minimumSizeHint().width()));
}
