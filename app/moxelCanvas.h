#pragma once

#include "moxelFilter.h"

#include <QImage>
#include <QLabel>

// The picture area of the main window: a thin widget over moxelFilter. It
// gates nothing itself (the filter only runs passes once a picture is set),
// shows the result stretched to its whole size and repaints before a control
// change returns, so the user sees every step of a slider drag.
class moxelCanvas : public QLabel {
    Q_OBJECT

public:
    moxelCanvas();
    ~moxelCanvas() override;

    // Filters `image` and shows it. Strong guarantee: throws std::bad_alloc
    // or cv::Exception and keeps the previous picture if it cannot be filtered.
    void setImage(QImage image);
    // False when nothing was written (no picture, or the file failed);
    // `errorString` then says why.
    bool saveImage(QString fileName, QString* errorString = nullptr);

    bool hasImage() const { return filter.hasImage(); }
    const QImage& resultImage() const { return filter.resultImage(); }
    const QImage& displayImage() const { return displayImage_; }
    const moxelFilter& imageFilter() const { return filter; }

    // What to tell the user when filtering a picture failed with `error`.
    static QString failureReason(const std::exception& error);

signals:
    // A control change could not be filtered (out of memory); the previous
    // result stays on screen. `reason` is for the user.
    void filterFailed(const QString& reason);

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
    void refreshDisplay();
    template <typename Pass>
    void runPass(Pass pass);

    moxelFilter filter;
    QImage displayImage_;
};
