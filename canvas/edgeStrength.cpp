/*
 * Measures how sharply the colours change at each pixel of a three-channel picture, then
 * thresholds that into a mask. For each row, blurred neighbour rows come from two small caches and
 * are combined into a horizontal and a vertical gradient, whose absolute values are added. All
 * sums stay unnormalised integers, so the threshold is scaled up instead. Both functions write
 * only the given rows, and edgeStrength must have filled them before outlineMask reads them.
 * Neighbours beyond a band are read from the whole smoothed picture, so the split into bands does
 * not change the result.
 */
#include "edgeStrength.h"


#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <opencv2/core.hpp>
#include <vector>

namespace {

constexpr int channels = 3;

int reflect(int index, int length)
{
    // Mirrors around the border pixel without repeating it: for length 10, -1 becomes 1 and 10
    // becomes 8.
    return cv::borderInterpolate(index, length, cv::BORDER_REFLECT_101);
}

// Computes rows of a row-wise intermediate on demand and keeps the last few,
// so that a band walking down the picture computes each row once.
class rowCache {
public:
    template <typename Fill>
    rowCache(int length, Fill fill) : fill_(std::move(fill))
    {
        for (auto& slot : slots_)
            slot.values.resize(length);
    }

    // The pointer stays valid only until a later miss reuses its slot; a hit moves nothing.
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
    // Slots are replaced in turn. The vertical cache needs the fourth: from row 10 it computes 9,
    // 11, 10, 12, then 13. With three slots, 13 would overwrite row 11 while edgeStrength still
    // reads it.
    std::array<slot, 4> slots_;
    size_t next_ = 0;
    std::function<void(int, int16_t*)> fill_;
};

// Copies `values` (one row of interleaved pixels) into `padded`, adding
// `border` reflected pixels on each side.
template <typename T>
void padRow(const T* values, int width, int border, int16_t* padded)
{
    for (int x = -border; x < width + border; ++x) {
        const int source = reflect(x, width);
        for (int c = 0; c < channels; ++c)
            padded[(x + border) * channels + c] = static_cast<int16_t>(values[source * channels + c]);
    }
}

} // namespace

void edgeStrength(const cv::Mat& smoothed, cv::Mat& edgeMax, const cv::Range& rows)
{
    CV_Assert(smoothed.type() == CV_8UC3 && edgeMax.type() == CV_16UC1 && smoothed.size() == edgeMax.size());
    const int width = smoothed.cols;
    const int height = smoothed.rows;
    const int n = width * channels;

    // Horizontal Gaussian [1 4 6 4 1] of one picture row.
    std::vector<int16_t> paddedInput((width + 4) * channels);
    rowCache horizontalGauss(n, [&](int y, int16_t* out) {
        padRow(smoothed.ptr<uchar>(y), width, 2, paddedInput.data());
        // Points at the first real pixel, past the two border pixels, so offsets of 3 and 6 reach
        // the same channel one and two pixels away, even at the row's ends.
        const int16_t* p = paddedInput.data() + 2 * channels;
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

    // Sobel's vertical smoothing of the x-smoothed rows, and vertical
    // difference of the y-smoothed rows, each padded by one reflected pixel.
    std::vector<int16_t> smoothedColumns((width + 2) * channels);
    std::vector<int16_t> differences((width + 2) * channels);
    std::vector<int16_t> strength(n);
    std::vector<int16_t> scratch(n);

    for (int y = rows.start; y < rows.end; ++y) {
        const int above = reflect(y - 1, height);
        const int below = reflect(y + 1, height);
        {
            const int16_t* a = horizontalGauss.row(above);
            const int16_t* b = horizontalGauss.row(y);
            const int16_t* c = horizontalGauss.row(below);
            for (int i = 0; i < n; ++i)
                scratch[i] = static_cast<int16_t>(a[i] + 2 * b[i] + c[i]);
            padRow(scratch.data(), width, 1, smoothedColumns.data());
        }
        {
            const int16_t* a = verticalGauss.row(above);
            const int16_t* c = verticalGauss.row(below);
            for (int i = 0; i < n; ++i)
                scratch[i] = static_cast<int16_t>(c[i] - a[i]);
            padRow(scratch.data(), width, 1, differences.data());
        }
        const int16_t* s = smoothedColumns.data() + channels;
        const int16_t* d = differences.data() + channels;
        for (int i = 0; i < n; ++i) {
            const int gx = s[i + 3] - s[i - 3];
            const int gy = d[i - 3] + 2 * d[i] + d[i + 3];
            // Fits int16_t: a Gaussian sum is at most 16 * 255 = 4080, each gradient at most 4 *
            // 4080 = 16320, and both together 32640, below 32767.
            strength[i] = static_cast<int16_t>(std::abs(gx) + std::abs(gy));
        }
        auto* out = edgeMax.ptr<uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            const int16_t* e = strength.data() + x * channels;
            // The strongest channel decides, so an edge visible in one colour alone still counts.
            out[x] = static_cast<uint16_t>(std::max({e[0], e[1], e[2]}));
        }
    }
}

void outlineMask(const cv::Mat& edgeMax, int threshold, cv::Mat& edgeMask, const cv::Range& rows)
{
    CV_Assert(edgeMax.type() == CV_16UC1 && edgeMask.type() == CV_8UC1 && edgeMax.size() == edgeMask.size());
    // This header shares edgeMask's pixels. Its size and type already match what cv::compare
    // produces, so the result lands in edgeMask rather than in a new buffer.
    cv::Mat out = edgeMask.rowRange(rows);
    // Strictly greater: a strength equal to the scaled threshold gives 0, anything above it 255.
    cv::compare(edgeMax.rowRange(rows), cv::Scalar(double(threshold) * edgeScale), out, cv::CMP_GT);
}
