#pragma once

#include "filterParameters.h"

#include <opencv2/core.hpp>

// The edge-preserving smoothing of one band: the bilateral filter (window
// `distSigma`, colour and space sigma `colSigma`) of the given rows of
// `source` (CV_8UC3) into the same rows of `destination` (same size and
// type, a different buffer). The rows around the band are read as they are
// in `source`, so smoothing a picture band by band gives exactly the result
// of smoothing it whole. Single-threaded, and safe to call for different
// bands at the same time.
void smoothRows(const cv::Mat& source, cv::Mat& destination, const filterParameters& parameters, const cv::Range& rows);
