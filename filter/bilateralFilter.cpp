// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "bilateralFilter.h"

#include "bilateralKernels.h"
#include "rowStrips.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace {

// a * b rounded to float as a float multiply rounds it (to 24 bits, or to
// a multiple of 2^-149 below 2^-126), times 2^64. Worked out in double,
// which holds the product exactly, so that no subnormal float is computed
// and a thread that flushes them to zero gets the same table.
float scaledProduct(float a, float b)
{
    const double product = double(a) * double(b);
    if (product >= 0x1p-126)
        return std::ldexp(float(product), 64);
    return float(std::ldexp(std::nearbyint(std::ldexp(product, 149)), 64 - 149));
}

std::shared_ptr<const bilateralTables> makeTables(int diameter, double sigmaColor, double sigmaSpace)
{
    if (sigmaColor <= 0)
        sigmaColor = 1;
    if (sigmaSpace <= 0)
        sigmaSpace = 1;
    const double colourCoefficient = -0.5 / (sigmaColor * sigmaColor);
    const double spaceCoefficient = -0.5 / (sigmaSpace * sigmaSpace);
    const int radius = std::max(diameter <= 0 ? cvRound(sigmaSpace * 1.5) : diameter / 2, 1);

    auto tables = std::make_shared<bilateralTables>();
    tables->radius = radius;
    tables->colour.resize(bilateralTables::colourEntries);
    for (int i = 0; i < bilateralTables::colourEntries; ++i) {
        tables->colour[i] = float(std::exp(i * i * colourCoefficient));
        if (tables->colour[i] != 0)
            tables->colourUsed = i + 1;
    }
    // The distance is squared back from its square root, as OpenCV does: the
    // weights then round the same way.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const double r = std::sqrt(double(dy) * dy + double(dx) * dx);
            if (r > radius)
                continue;
            tables->space.push_back(float(std::exp(r * r * spaceCoefficient)));
            tables->tapRow.push_back(dy);
            tables->tapColumn.push_back(dx);
        }
    // Where weights become subnormal, so that vector kernels can keep clear
    // of them (the products here are the kernels' own, rounded the same way).
    for (int k = 0; k < tables->taps(); ++k) {
        int normalBelow = bilateralTables::colourEntries, zeroFrom = bilateralTables::colourEntries;
        for (int i = bilateralTables::colourEntries - 1; i >= 0; --i) {
            const float weight = tables->space[size_t(k)] * tables->colour[size_t(i)];
            if (weight < std::numeric_limits<float>::min())
                normalBelow = i;
            if (weight == 0)
                zeroFrom = i;
        }
        tables->normalBelow.push_back(normalBelow);
        tables->zeroFrom.push_back(zeroFrom);
        if (normalBelow < bilateralTables::colourEntries)
            tables->subnormalWeights = true;
    }
    // Small colour sigmas: the weights ready-made and scaled clear of the
    // subnormal range.
    if (tables->colourUsed <= bilateralTables::scaledEntries) {
        tables->scaledWeights.resize(size_t(tables->taps()) * bilateralTables::scaledEntries);
        for (int k = 0; k < tables->taps(); ++k)
            for (int i = 0; i < bilateralTables::scaledEntries; ++i)
                tables->scaledWeights[size_t(k) * bilateralTables::scaledEntries + size_t(i)]
                    = scaledProduct(tables->space[size_t(k)], tables->colour[size_t(i)]);
    }
    return tables;
}

constexpr int columnsPerTile = 4096;

std::atomic<const bilateralKernel*> chosenKernel { nullptr };

const bilateralKernel* fastestKernel()
{
    return bilateralKernelsOnThisCpu().back();
}

// Rows of a band, widened to one word per pixel with the border columns
// around them, held in a ring of 2 * radius + 1 rows: each source row is
// widened once per band.
struct bandWorkspace {
    std::vector<std::uint32_t> ring;
    std::vector<float> planes;  // the ring's pixels as three float planes per row, for kernels that want them
    std::vector<const std::uint32_t*> neighbours;
    std::vector<const float*> neighbourPlanes;
};

// Workspaces kept for the next band, as many as bands have run at once.
// Not thread_local: MinGW-w64 frees a thread's emulated thread-local storage
// before it runs the thread_local destructors, which corrupts the heap
// whenever a thread that has smoothed a band ends.
class workspacePool {
public:
    class lease {
    public:
        explicit lease(workspacePool& pool) : pool_(pool), workspace_(pool.take()) { }
        ~lease() { pool_.give(std::move(workspace_)); }
        lease(const lease&) = delete;
        lease& operator=(const lease&) = delete;
        bandWorkspace& operator*() const { return *workspace_; }

    private:
        workspacePool& pool_;
        std::unique_ptr<bandWorkspace> workspace_;
    };

private:
    std::unique_ptr<bandWorkspace> take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.empty())
            return std::make_unique<bandWorkspace>();
        std::unique_ptr<bandWorkspace> workspace = std::move(idle_.back());
        idle_.pop_back();
        return workspace;
    }
    void give(std::unique_ptr<bandWorkspace> workspace)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(workspace));
    }

    std::mutex mutex_;
    std::vector<std::unique_ptr<bandWorkspace>> idle_;
};

workspacePool& workspaces()
{
    static workspacePool pool;
    return pool;
}

} // namespace

std::vector<const bilateralKernel*> bilateralKernelsOnThisCpu()
{
    std::vector<const bilateralKernel*> kernels;
    for (const bilateralKernel* kernel : { scalarBilateralKernel(), avx2BilateralKernel(), avx512BilateralKernel(),
             avx512VnniBilateralKernel() })
        if (kernel)
            kernels.push_back(kernel);
    return kernels;
}

bool useBilateralKernel(const std::string& name)
{
    if (name.empty()) {
        chosenKernel = nullptr;
        return true;
    }
    for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
        if (name == kernel->name) {
            chosenKernel = kernel;
            return true;
        }
    return false;
}

bilateralSmoother::bilateralSmoother(int diameter, double sigmaColor, double sigmaSpace)
    : tables_(makeTables(diameter, sigmaColor, sigmaSpace))
    , kernel_(chosenKernel.load() ? chosenKernel.load() : fastestKernel())
{
}

bilateralSmoother::bilateralSmoother(int diameter, double sigmaColor, double sigmaSpace, const bilateralKernel& kernel)
    : tables_(makeTables(diameter, sigmaColor, sigmaSpace))
    , kernel_(&kernel)
{
}

bilateralSmoother::~bilateralSmoother() = default;
bilateralSmoother::bilateralSmoother(const bilateralSmoother&) = default;
bilateralSmoother& bilateralSmoother::operator=(const bilateralSmoother&) = default;

int bilateralSmoother::radius() const
{
    return tables_->radius;
}

const char* bilateralSmoother::kernelName() const
{
    return kernel_->name;
}

void bilateralSmoother::apply(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows) const
{
    CV_Assert(source.type() == CV_8UC3 && destination.type() == CV_8UC3 && destination.size() == source.size());
    CV_Assert(source.data != destination.data);
    CV_Assert(0 <= rows.start && rows.start <= rows.end && rows.end <= source.rows);
    if (rows.empty())
        return;
    // A very wide picture is smoothed in tiles of columns, each with the
    // real columns around it as neighbours, so the same pixels come out; the
    // rows a thread keeps widened, 16 bytes a column for each of the window's
    // 2 * radius + 1 rows, then stay a megabyte or two whatever the width.
    if (source.cols > columnsPerTile) {
        for (int x = 0; x < source.cols; x += columnsPerTile) {
            const cv::Range columns(x, std::min(x + columnsPerTile, source.cols));
            cv::Mat tile = destination.colRange(columns);
            apply(source.colRange(columns), tile, rows);
        }
        return;
    }

    // Positions are taken in the larger picture a ROI belongs to, so that
    // the pixels around a ROI are its real neighbours.
    cv::Size whole;
    cv::Point offset;
    source.locateROI(whole, offset);
    const int radius = tables_->radius, width = source.cols;
    const int ringRows = 2 * radius + 1;
    // A multiple of 16 pixels, so that whole vectors split a row into planes.
    const int stride = (width + 2 * radius + bilateralRowPadding + 15) / 16 * 16;
    const bool planes = kernel_->splitPlanes != nullptr;

    const workspacePool::lease leased(workspaces());
    bandWorkspace& workspace = *leased;
    workspace.ring.resize(size_t(ringRows) * size_t(stride));
    workspace.neighbours.resize(size_t(tables_->taps()));
    if (planes) {
        workspace.planes.resize(size_t(ringRows) * 3 * size_t(stride));
        workspace.neighbourPlanes.resize(size_t(tables_->taps()));
    }
    auto ringRow = [&](int y) { return workspace.ring.data() + size_t((y + radius) % ringRows) * size_t(stride); };
    auto planeRow = [&](int y) { return workspace.planes.data() + size_t((y + radius) % ringRows) * 3 * size_t(stride); };

    // Columns -radius .. width + radius - 1 of ROI row y (any y from -radius on).
    const int firstInside = std::max(-radius, -offset.x);
    const int endInside = std::min(width + radius, whole.width - offset.x);
    auto widenRow = [&](int y) {
        const int wholeRow = cv::borderInterpolate(offset.y + y, whole.height, cv::BORDER_REFLECT_101);
        const std::uint8_t* line = source.data + std::ptrdiff_t(wholeRow - offset.y) * std::ptrdiff_t(source.step[0]);
        std::uint32_t* pixels = ringRow(y) + radius;
        kernel_->widen(line + 3 * firstInside, pixels + firstInside, endInside - firstInside);
        auto reflected = [&](int x) {
            const int wholeColumn = cv::borderInterpolate(offset.x + x, whole.width, cv::BORDER_REFLECT_101);
            const std::uint8_t* p = line + 3 * (wholeColumn - offset.x);
            pixels[x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        };
        for (int x = -radius; x < firstInside; ++x)
            reflected(x);
        for (int x = endInside; x < width + radius; ++x)
            reflected(x);
        std::uint32_t* const rowStart = ringRow(y);
        std::fill(pixels + width + radius, rowStart + stride, 0u);
        if (planes) {
            float* const blue = planeRow(y);
            kernel_->splitPlanes(rowStart, blue, blue + stride, blue + 2 * stride, stride);
        }
    };

    for (int y = rows.start - radius; y < rows.start + radius; ++y)
        widenRow(y);
    for (int y = rows.start; y < rows.end; ++y) {
        widenRow(y + radius);
        for (size_t k = 0; k < size_t(tables_->taps()); ++k) {
            const int dy = tables_->tapRow[k], column = radius + tables_->tapColumn[k];
            workspace.neighbours[k] = ringRow(y + dy) + column;
            if (planes)
                workspace.neighbourPlanes[k] = planeRow(y + dy) + column;
        }
        const bilateralRow row { ringRow(y) + radius, workspace.neighbours.data(), workspace.neighbourPlanes.data(),
            stride, destination.ptr<std::uint8_t>(y), width };
        kernel_->smoothRow(*tables_, row);
    }
}

void bilateralSmooth(const cv::Mat& source, cv::Mat& destination, int diameter, double sigmaColor, double sigmaSpace)
{
    CV_Assert(source.type() == CV_8UC3);
    destination.create(source.size(), source.type());
    CV_Assert(source.data != destination.data);
    const bilateralSmoother smoother(diameter, sigmaColor, sigmaSpace);
    forEachRowStrip(source.rows, [&](const cv::Range& rows) { smoother.apply(source, destination, rows); });
}
