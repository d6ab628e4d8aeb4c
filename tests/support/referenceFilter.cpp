// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "referenceFilter.h"

#include "bilateralFilter.h"
#include "bilateralKernels.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

// Builds the filter's result in plain steps: any transparency is laid on white, the picture is
// widened and smoothed, and the smoothed image is then used twice, for the edge strength of its
// planes and for its colours, quantized or not. Last, edge pixels are blackened in a copy of the
// colours. The result keeps the middle stages beside the final picture, so a mismatch can be
// traced to its step.
cv::Vec3b referenceQuantizePixel(cv::Vec3b bgr, int grey, int levels)
{
    // `levels` must lie in 1..255, as a larger count makes the step 0. With 12 levels the step is
    // 21, so grey 100 falls in level 4.
    const int step = 255 / levels;
    const int level = grey / step;
    // Greys below one step turn black, which also keeps grey 0 away from a denominator of -1.
    if (level == 0)
        return cv::Vec3b(0, 0, 0);
    const int denominator = grey * levels - 1;
    // Scales the pixel so that its grey lands near level * 255 / levels: grey 100 at 12 levels
    // gives 1020 / 1199, so a channel of 100 becomes 85.
    const float factor = static_cast<float>((level * 255.0) / denominator);
    cv::Vec3b out;
    for (int c = 0; c < 3; ++c) {
        const double value = std::nearbyint(bgr[c] * static_cast<double>(factor));
        // The factor can pass 1: grey 42 at 12 levels gives 510 / 503, taking a channel of 255 to
        // 259 before the clamp.
        out[c] = static_cast<uchar>(std::clamp(value, 0.0, 255.0));
    }
    return out;
}

namespace {

cv::Mat referenceQuantize(const cv::Mat& source, int levels)
{
    cv::Mat grey;
    cv::cvtColor(source, grey, cv::COLOR_BGR2GRAY);
    cv::Mat out(source.size(), CV_8UC3);
    for (int x = 0; x < source.cols; ++x)
        for (int y = 0; y < source.rows; ++y)
            out.at<cv::Vec3b>(y, x) = referenceQuantizePixel(source.at<cv::Vec3b>(y, x), grey.at<uchar>(y, x), levels);
    return out;
}

// Blurs along each derivative's own direction, then adds the absolute Sobel responses. The plane
// must be floating-point, or the blur would round. An upright step of 32 gives 32 * 10/16 * 4 = 80
// beside the edge.
cv::Mat planeEdge(const cv::Mat& plane)
{
    cv::Mat gradX = plane.clone(), gradY = plane.clone();
    cv::GaussianBlur(gradX, gradX, cv::Size(5, 1), 0.0, 0.0);
    cv::GaussianBlur(gradY, gradY, cv::Size(1, 5), 0.0, 0.0);
    cv::Sobel(gradX, gradX, CV_32F, 1, 0, 3);
    cv::Sobel(gradY, gradY, CV_32F, 0, 1, 3);
    cv::absdiff(gradX, cv::Scalar::all(0), gradX);
    cv::absdiff(gradY, cv::Scalar::all(0), gradY);
    cv::Mat edge;
    cv::add(gradX, gradY, edge);
    return edge;
}

// Transparency over opaque white, pixel by pixel: a premultiplied channel c
// of alpha a shows as c + (255 - a).
QImage onWhite(const QImage& picture)
{
    const QImage premultiplied = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage result(picture.size(), QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = premultiplied.pixel(x, y);
            // A premultiplied channel never exceeds its alpha, so the sum stays within 255: alpha
            // 128 with red 64 shows 191.
            const int show = 255 - qAlpha(p);
            result.setPixel(x, y, qRgb(qRed(p) + show, qGreen(p) + show, qBlue(p) + show));
        }
    return result;
}

} // namespace

referenceResult referenceFilter(const QImage& picture, const filterParameters& p)
{
    const QImage rgb32 = picture.hasAlphaChannel() ? onWhite(picture) : picture.convertToFormat(QImage::Format_RGB32);
    const int width = rgb32.width(), height = rgb32.height();
    // Rounds up to a multiple of 4: 37 becomes 40.
    const int workingWidth = (width + 3) / 4 * 4;

    // Widen by repeating the last column, pixel by pixel.
    cv::Mat bgraImage(height, workingWidth, CV_8UC4);
    for (int x = 0; x < workingWidth; ++x)
        for (int y = 0; y < height; ++y) {
            const QRgb pixel = rgb32.pixel(std::min(x, width - 1), y);
            bgraImage.at<cv::Vec4b>(y, x) = cv::Vec4b(uchar(qBlue(pixel)), uchar(qGreen(pixel)), uchar(qRed(pixel)), 255);
        }

    cv::Mat sourceImage, smoothedImage, smoothedFloat;
    cv::cvtColor(bgraImage, sourceImage, cv::COLOR_BGRA2BGR);
    // Our scalar kernel, which tst_bilateral proves equal to cv::bilateralFilter
    // where OpenCV's vector path is known: the yardstick is then the same on
    // every CPU and with every OpenCV build.
    const bilateralSmoother smoother(p.distSigma, p.colSigma, p.colSigma, *scalarBilateralKernel());
    smoothedImage.create(sourceImage.size(), sourceImage.type());
    smoother.apply(sourceImage, smoothedImage, cv::Range(0, sourceImage.rows));
    smoothedImage.convertTo(smoothedFloat, CV_32F, 1.0, 0.0);
    cv::Mat planes[3];
    cv::split(smoothedFloat, planes);
    const cv::Mat edgeB = planeEdge(planes[0]), edgeG = planeEdge(planes[1]), edgeR = planeEdge(planes[2]);

    referenceResult r;
    cv::max(edgeB, edgeG, r.edgeMax);
    cv::max(edgeR, r.edgeMax, r.edgeMax);
    cv::Mat edgeBinary;
    // Strictly greater: a strength equal to the threshold is no edge.
    cv::threshold(r.edgeMax, edgeBinary, double(p.edgeThreshold), 1.0, cv::THRESH_BINARY);
    edgeBinary.convertTo(r.edgeMask, CV_8U, 1.0, 0.0);
    r.colorImage = p.toQuantize ? referenceQuantize(smoothedImage, p.quantizeLevels) : smoothedImage.clone();

    // Cloned because a plain cv::Mat copy shares pixels, and blackening would reach r.colorImage.
    cv::Mat compositeImage = r.colorImage.clone();
    compositeImage.setTo(cv::Scalar::all(0), r.edgeMask);
    cv::cvtColor(compositeImage, bgraImage, cv::COLOR_BGR2BGRA);
    r.workingResult = QImage(workingWidth, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < workingWidth; ++x) {
            const cv::Vec4b b = bgraImage.at<cv::Vec4b>(y, x);
            r.workingResult.setPixel(x, y, qRgb(b[2], b[1], b[0]));
        }
    // Drops the repeated columns again.
    r.resultImage = r.workingResult.copy(0, 0, picture.width(), height);
    return r;
}
