// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "syntheticPhoto.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

// Draws a picture from one seeded generator: gradients first, then 24 filled shapes over them,
// then noise over both. Each draw advances that generator, so adding or moving one changes what is
// drawn after it. The QImage helpers have OpenCV write straight into the image's own memory.
cv::Mat syntheticPhotoBgr(cv::Size size, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat photo(size, CV_8UC3);
    const double phase = rng.uniform(0.0, 6.28);
    for (int y = 0; y < size.height; ++y) {
        auto* row = photo.ptr<cv::Vec3b>(y);
        for (int x = 0; x < size.width; ++x) {
            const double u = double(x) / size.width, v = double(y) / size.height;
            row[x] = cv::Vec3b(cv::saturate_cast<uchar>(60 + 120 * v),
                               cv::saturate_cast<uchar>(90 + 70 * std::sin(6 * u + phase)),
                               cv::saturate_cast<uchar>(40 + 180 * u * (1 - v)));
        }
    }
    const int scale = std::max(1, std::min(size.width, size.height));
    for (int i = 0; i < 24; ++i) {
        const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
        const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
        // The upper bound is exclusive: a shorter side of 100 gives extents of 6 to 21.
        const int extent = std::max(1, rng.uniform(scale / 20 + 1, scale / 5 + 2));
        if (i % 2)
            cv::circle(photo, centre, extent, colour, cv::FILLED, cv::LINE_AA);
        else
            cv::rectangle(photo, cv::Rect(centre, cv::Size(extent, extent * 2 / 3 + 1)), colour, cv::FILLED);
    }
    // Signed, so that noise can darken as well as brighten; the sum is saturated back to 8 bits.
    cv::Mat noise(size, CV_16SC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    cv::Mat noisy;
    cv::add(photo, noise, noisy, cv::noArray(), CV_8UC3);
    return noisy;
}

QImage syntheticPhoto(int width, int height, unsigned seed)
{
    const cv::Mat bgr = syntheticPhotoBgr(cv::Size(width, height), seed);
    QImage image(width, height, QImage::Format_RGB32);
    // Wraps the image's memory with its own row stride. Size and type already match what cvtColor
    // produces, so it writes here instead of allocating a new buffer.
    cv::Mat view(height, width, CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    cv::cvtColor(bgr, view, cv::COLOR_BGR2BGRA);
    return image;
}

QImage randomImage(int width, int height, QImage::Format format, unsigned seed)
{
    cv::RNG rng(seed);
    QImage image(width, height, QImage::Format_ARGB32);
    cv::Mat view(height, width, CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
    // Alpha is random too, until the conversion below drops it for formats without one.
    rng.fill(view, cv::RNG::UNIFORM, 0, 256);
    return image.convertToFormat(format);
}
