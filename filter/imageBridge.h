// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <opencv2/core.hpp>

// Moves pixels between Qt's QImage and OpenCV's cv::Mat.
//
// Every picture is filtered at its working width: its width rounded up to a
// multiple of 4. The extra columns on the right repeat the last column, so
// the picture's own columns are filtered as if it went on; the result shown
// and saved leaves them out and has the picture's own width.

// The width rounded up to the next multiple of 4 (4 stays 4, 5 becomes 8);
// widths beyond the largest multiple of 4 an int holds give that one.
int workingWidth(int width);

// Converts `image` in place to QImage::Format_RGB32 (a picture with
// transparency is first laid on opaque white, so what shows through is white
// whatever colour the file stores under transparent pixels) and returns a CV_8UC4
// header (channels B, G, R, A on little-endian machines) over its pixels.
// No pixel is copied: the header is valid only while `image` exists and is
// not modified, and it must only be read (the pixels may be shared with other
// QImage copies). Throws std::bad_alloc if the conversion runs out of memory.
cv::Mat qImageToIpl(QImage& image);

// A new image `extraColumns` wider than `source`. Mode 'R' (the only mode)
// repeats the source's last column, in every channel.
cv::Mat padImage(const cv::Mat& source, int extraColumns, char mode = 'R');

// A new QImage::Format_RGB888 image that owns its pixels, converted from an
// 8-bit BGRA (or BGR) cv::Mat. The alpha channel is dropped.
QImage iplToQImage(const cv::Mat& image);

// A CV_8UC3 header (channels R, G, B) over the pixels of an RGB888 image.
// The image must not be shared (QImage::isDetached()) when it is written.
cv::Mat rgb888Header(QImage& image);
