/*
 * Converts the colour layer to RGB strip by strip and blackens each strip where the mask is
 * nonzero.
 */
#include "recompose.h"

#include "imageBridge.h"
#include "rowStrips.h"

#include <opencv2/imgproc.hpp>

void composeResult(const cv::Mat& colorImage, const cv::Mat& edgeMask, QImage& result)
{
    CV_Assert(colorImage.type() == CV_8UC3 && edgeMask.type() == CV_8UC1);
    CV_Assert(colorImage.size() == edgeMask.size());
    CV_Assert(result.format() == QImage::Format_RGB888 && result.width() == colorImage.cols
              && result.height() == colorImage.rows && result.isDetached());
    cv::Mat rgb = rgb888Header(result);
    forEachRowStrip(colorImage.rows, [&](const cv::Range& rows) {
        // This header views the result's own pixels and already fits in size and type, so cvtColor
        // writes straight into them.
        cv::Mat out = rgb.rowRange(rows);
        cv::cvtColor(colorImage.rowRange(rows), out, cv::COLOR_BGR2RGB);
        out.setTo(cv::Scalar::all(0), edgeMask.rowRange(rows));
    });
}
