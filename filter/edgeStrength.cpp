// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "edgeStrength.h"

#include "x86Target.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int channels = 3;

int reflect(int index, int length)
{
    return cv::borderInterpolate(index, length, cv::BORDER_REFLECT_101);
}

// Computes rows of a row-wise intermediate on demand and keeps the last few,
// so that a band walking down the picture computes each row once.
template <typename Fill>
class rowCache {
public:
    rowCache(int length, Fill fill) : fill_(std::move(fill))
    {
        for (auto& slot : slots_)
            slot.values.resize(length);
    }

    const int16_t* row(int index)
    {
        for (auto& slot : slots_)
            if (slot.index == index)
                return slot.values.data();
        auto& slot = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        slot.index = index;
        fill_(index, slot.values.data());
        return slot.values.data();
    }

private:
    struct slot {
        int index = -1;
        std::vector<int16_t> values;
    };
    std::array<slot, 4> slots_;
    size_t next_ = 0;
    Fill fill_;
};

// A row of interleaved pixels with `border` extra pixels on each side, so the
// filters' inner loops need no bounds checks: the middle is written by the
// caller through middle(), the borders are then filled by reflection.
class paddedRow {
public:
    paddedRow(int width, int border) : width_(width), border_(border), values_((width + 2 * border) * channels) {}

    int16_t* middle() { return values_.data() + border_ * channels; }

    void reflectBorders()
    {
        int16_t* m = middle();
        for (int x = 1; x <= border_; ++x)
            for (int c = 0; c < channels; ++c) {
                m[-x * channels + c] = m[reflect(-x, width_) * channels + c];
                m[(width_ - 1 + x) * channels + c] = m[reflect(width_ - 1 + x, width_) * channels + c];
            }
    }

private:
    int width_;
    int border_;
    std::vector<int16_t> values_;
};

} // namespace

namespace {

// The loop of edgeStrength(), compiled into each copy below.
MOXEL_CLONE_BODY void edgeStrengthRows(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    CV_Assert(smoothed.type() == CV_8UC3 && edgeMax.type() == CV_16UC1 && smoothed.size() == edgeMax.size());
    const int width = smoothed.cols;
    const int height = smoothed.rows;
    const int n = width * channels;

    // Horizontal Gaussian [1 4 6 4 1] of one picture row.
    paddedRow input(width, 2);
    rowCache horizontalGauss(n, [&](int y, int16_t* out) {
        const uchar* row = smoothed.ptr<uchar>(y);
        int16_t* p = input.middle();
        for (int i = 0; i < n; ++i)
            p[i] = row[i];
        input.reflectBorders();
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(p[i - 6] + 4 * p[i - 3] + 6 * p[i] + 4 * p[i + 3] + p[i + 6]);
    });
    // Vertical Gaussian [1 4 6 4 1]^T centred on one picture row.
    rowCache verticalGauss(n, [&](int y, int16_t* out) {
        const uchar* r0 = smoothed.ptr<uchar>(reflect(y - 2, height));
        const uchar* r1 = smoothed.ptr<uchar>(reflect(y - 1, height));
        const uchar* r2 = smoothed.ptr<uchar>(y);
        const uchar* r3 = smoothed.ptr<uchar>(reflect(y + 1, height));
        const uchar* r4 = smoothed.ptr<uchar>(reflect(y + 2, height));
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<int16_t>(r0[i] + 4 * r1[i] + 6 * r2[i] + 4 * r3[i] + r4[i]);
    });

    // Sobel's vertical smoothing of the x-smoothed rows, and the vertical
    // difference of the y-smoothed rows, each padded by one reflected pixel
    // for the horizontal step that follows.
    paddedRow smoothedColumns(width, 1);
    paddedRow differences(width, 1);
    std::vector<int16_t> strength(n);

    for (int y = rows.start; y < rows.end; ++y) {
        const int above = reflect(y - 1, height);
        const int below = reflect(y + 1, height);
        {
            const int16_t* a = horizontalGauss.row(above);
            const int16_t* b = horizontalGauss.row(y);
            const int16_t* c = horizontalGauss.row(below);
            int16_t* out = smoothedColumns.middle();
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(a[i] + 2 * b[i] + c[i]);
            smoothedColumns.reflectBorders();
        }
        {
            const int16_t* a = verticalGauss.row(above);
            const int16_t* c = verticalGauss.row(below);
            int16_t* out = differences.middle();
            for (int i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(c[i] - a[i]);
            differences.reflectBorders();
        }
        const int16_t* s = smoothedColumns.middle();
        const int16_t* d = differences.middle();
        for (int i = 0; i < n; ++i) {
            const int gx = s[i + 3] - s[i - 3];
            const int gy = d[i - 3] + 2 * d[i] + d[i + 3];
            strength[i] = static_cast<int16_t>(std::abs(gx) + std::abs(gy));
        }
        auto* out = edgeMax.ptr<uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            const int16_t* e = strength.data() + x * channels;
            out[x] = static_cast<uint16_t>(std::max({e[0], e[1], e[2]}));
        }
    }
}

} // namespace

#if MOXEL_HAND_CLONES
namespace {
MOXEL_CLONE_AVX512 void edgeStrengthAvx512(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    edgeStrengthRows(smoothed, edgeMax, rows);
}
MOXEL_CLONE_AVX2 void edgeStrengthAvx2(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    edgeStrengthRows(smoothed, edgeMax, rows);
}
void edgeStrengthPlain(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    edgeStrengthRows(smoothed, edgeMax, rows);
}
} // namespace

void edgeStrength(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    static const auto chosen = moxelPickClone(&edgeStrengthAvx512, &edgeStrengthAvx2, &edgeStrengthPlain);
    chosen(smoothed, edgeMax, rows);
}
#else
MOXEL_VECTOR_CLONES void edgeStrength(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    edgeStrengthRows(smoothed, edgeMax, rows);
}
#endif

void outlineMask(const cv::Mat& edgeMax, int threshold, cv::Mat& edgeMask, const cv::Range& rows)
{
    CV_Assert(edgeMax.type() == CV_16UC1 && edgeMask.type() == CV_8UC1 && edgeMax.size() == edgeMask.size());
    cv::Mat out = edgeMask.rowRange(rows);
    cv::compare(edgeMax.rowRange(rows), cv::Scalar(double(threshold) * edgeScale), out, cv::CMP_GT);
}
