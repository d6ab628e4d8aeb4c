// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "recompose.h"

#include "x86Target.h"

// One pass over the rows, swapping the channels and clearing the outline at
// once: a plain loop that the compiler vectorises (per instruction set, see
// x86Target.h) costs a third of a colour conversion followed by a masked fill.
namespace {

// The loop of recompose(), compiled into each copy below.
MOXEL_CLONE_BODY void recomposeRows(
    const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    CV_Assert(colorImage.type() == CV_8UC3 && edgeMask.type() == CV_8UC1 && result.type() == CV_8UC3);
    CV_Assert(colorImage.size() == edgeMask.size() && colorImage.size() == result.size());
    const int width = colorImage.cols;
    for (int y = rows.start; y < rows.end; ++y) {
        const uchar* in = colorImage.ptr<uchar>(y);
        const uchar* outline = edgeMask.ptr<uchar>(y);
        uchar* out = result.ptr<uchar>(y);
        for (int x = 0; x < width; ++x) {
            const uchar keep = outline[x] ? 0 : 0xff;
            out[3 * x] = in[3 * x + 2] & keep;
            out[3 * x + 1] = in[3 * x + 1] & keep;
            out[3 * x + 2] = in[3 * x] & keep;
        }
    }
}

} // namespace

#if MOXEL_HAND_CLONES
namespace {
MOXEL_CLONE_AVX512 void recomposeAvx512(
    const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    recomposeRows(colorImage, edgeMask, result, rows);
}
MOXEL_CLONE_AVX2 void recomposeAvx2(
    const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    recomposeRows(colorImage, edgeMask, result, rows);
}
void recomposePlain(const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    recomposeRows(colorImage, edgeMask, result, rows);
}
} // namespace

void recompose(const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    static const auto chosen = moxelPickClone(&recomposeAvx512, &recomposeAvx2, &recomposePlain);
    chosen(colorImage, edgeMask, result, rows);
}
#else
MOXEL_VECTOR_CLONES void recompose(
    const cv::Mat& colorImage, const cv::Mat& edgeMask, cv::Mat& result, const cv::Range& rows)
{
    recomposeRows(colorImage, edgeMask, result, rows);
}
#endif
