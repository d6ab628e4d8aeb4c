#include "recompose.h"

#include <opencv2/imgproc.hpp>

void recompose(const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    CV_Assert(colorImage.type() == CV_8UC3 && edgeMask.type() == CV_8UC1 && result.type() == CV_8UC3);
    CV_Assert(colorImage.size() == edgeMask.size() && colorImage.size() == result.size());
    cv::Mat out = result.rowRange(rows);
    cv::cvtColor(colorImage.rowRange(rows), out, cv::COLOR_BGR2RGB);
    out.setTo(cv::Scalar::all(0), edgeMask.rowRange(rows));
}
