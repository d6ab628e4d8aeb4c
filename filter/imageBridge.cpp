// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "imageBridge.h"

#include <QPainter>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

int workingWidth(int width)
{
    // A header may claim any width up to INT_MAX, and the memory estimate
    // asks before the size is refused: the widest working width that an
    // int holds stands for those beyond it.
    constexpr qint64 widest = std::numeric_limits<int>::max() / 4 * 4;
    return int(std::min<qint64>((qint64(width) + 3) / 4 * 4, widest));
}

namespace {

// A picture with transparency, composited over opaque white as a page or a
// viewer shows it. Converting to 32-bit RGB instead would keep whatever
// colour happens to be stored under transparent pixels (often black), and a
// logo on a transparent background would come out as a dark square.
QImage laidOnWhite(const QImage& picture)
{
    QImage onWhite(picture.size(), QImage::Format_RGB32);
    if (onWhite.isNull())
        throw std::bad_alloc();
    onWhite.fill(Qt::white);
    QPainter painter(&onWhite);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(0, 0, picture);
    return onWhite;
}

} // namespace

cv::Mat qImageToIpl(QImage& image)
{
    if (image.hasAlphaChannel()) {
        image = laidOnWhite(image);
    } else if (image.format() != QImage::Format_RGB32) {
        image.convertTo(QImage::Format_RGB32);
        // Qt reports a conversion that ran out of memory only by a null image.
        if (image.isNull())
            throw std::bad_alloc();
    }
    // constBits() rather than bits(): the header is only read, and bits()
    // would first deep-copy pixels that the caller's own copy still shares.
    return cv::Mat(image.height(), image.width(), CV_8UC4,
                   const_cast<uchar*>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()));
}

cv::Mat padImage(const cv::Mat& source, int extraColumns, char mode)
{
    if (mode != 'R')
        throw std::invalid_argument("padImage: only the replicate mode 'R' is supported");
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, 0, 0, 0, extraColumns, cv::BORDER_REPLICATE);
    return padded;
}

cv::Mat rgb888Header(QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC3, image.bits(),
                   static_cast<size_t>(image.bytesPerLine()));
}

QImage iplToQImage(const cv::Mat& image)
{
    CV_Assert(image.depth() == CV_8U && (image.channels() == 4 || image.channels() == 3));
    QImage result(image.cols, image.rows, QImage::Format_RGB888);
    if (result.isNull())
        throw std::bad_alloc();
    cv::Mat rgb = rgb888Header(result);
    cv::cvtColor(image, rgb, image.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    return result;
}
