// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "viewSampling.h"

#include <QColorSpace>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// The device pixels [first, last) whose centres lie on the picture, and the
// picture index each one shows.
std::vector<int> sampledIndices(int pictureLength, int canvasLength, int origin, double scale, int* first)
{
    // A pixel counts when its centre, device + 0.5, is at or past the origin. At origin 10, scale
    // 0.5 and length 5, begin is 10 and end is ceil(12.0) = 12; the centres 10.5 and 11.5 show
    // indices 1 and 3.
    const int begin = std::max(0, int(std::ceil(origin - 0.5)));
    const int end = std::min(canvasLength, int(std::ceil(origin + pictureLength * scale - 0.5)));
    *first = begin;
    std::vector<int> indices;
    for (int device = begin; device < end; ++device) {
        const int index = int(std::floor((device + 0.5 - origin) / scale));
        // Rounding in the division can push an edge centre just past the picture, so the index is
        // clamped.
        indices.push_back(std::clamp(index, 0, pictureLength - 1));
    }
    return indices;
}

} // namespace

viewSampling sampledView(QSize picture, QSize canvas, const viewPlacement& placement)
{
    // Written as a negation so that a NaN scale is refused too.
    if (picture.isEmpty() || canvas.isEmpty() || !(placement.scale > 0.0))
        return {};
    viewSampling view;
    int left = 0, top = 0;
    view.grid.columns = sampledIndices(picture.width(), canvas.width(), placement.origin.x(), placement.scale, &left);
    view.grid.rows = sampledIndices(picture.height(), canvas.height(), placement.origin.y(), placement.scale, &top);
    // A picture wholly off the canvas on one axis gives no area and no grid, not a half-filled
    // one.
    if (view.grid.columns.empty() || view.grid.rows.empty())
        return {};
    view.area = QRect(left, top, view.grid.width(), view.grid.height());
    return view;
}

QImage areaReduced(const QImage& picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    // OpenCV's area interpolation averages what each output pixel covers.
    const QImage packed = picture.format() == QImage::Format_RGB888
        ? picture
        : picture.convertToFormat(QImage::Format_RGB888);
    // Borrows the pixels of `packed`, which must outlive it; the stride is passed because QImage
    // pads rows to 4 bytes.
    const cv::Mat from(packed.height(), packed.width(), CV_8UC3, const_cast<uchar*>(packed.constBits()),
                       size_t(packed.bytesPerLine()));
    QImage reduced(size, QImage::Format_RGB888);
    if (reduced.isNull())
        return {};
    // Already has the size and type resize() wants, so the result lands directly in `reduced`.
    cv::Mat to(reduced.height(), reduced.width(), CV_8UC3, reduced.bits(), size_t(reduced.bytesPerLine()));
    cv::resize(from, to, to.size(), 0.0, 0.0, cv::INTER_AREA);
    reduced.setColorSpace(picture.colorSpace());
    return reduced;
}
