#include "smoothRows.h"

#include <opencv2/imgproc.hpp>

void smoothRows(const cv::Mat& source, cv::Mat& destination, const filterParameters& parameters, const cv::Range& rows)
{
    CV_Assert(source.type() == CV_8UC3 && destination.type() == CV_8UC3 && source.size() == destination.size());
    CV_Assert(source.data != destination.data);
    // On a row range of a larger image OpenCV takes the border rows from the
    // image itself, and only the picture's own edges are reflected.
    cv::Mat band = destination.rowRange(rows);
    cv::bilateralFilter(source.rowRange(rows), band, parameters.distSigma, parameters.colSigma, parameters.colSigma);
}
