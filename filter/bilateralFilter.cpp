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

// Pictures wider than this are smoothed in tiles of columns (see apply()).
constexpr int columnsPerTile = 4096;
// Narrower tiles for kernels that look weights up once per pair: a tile's
// rows of weights, radius + 1 picture rows of them, then stay in the CPU's
// second-level cache at the usual windows. At d25 they do not (about 6 MB),
// but tiles of 128 to 384 columns measured no faster there (AMD Zen, 1 MB
// of L2): the wider margins they weigh cost what the misses saved.
constexpr int columnsPerPairedTile = 512;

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
    std::vector<double> doublePlanes;  // the same in double, for kernels that want those instead
    std::vector<const double*> neighbourDoublePlanes;
    // For pixels smoothed apart from their row: their neighbours side by side.
    std::vector<std::uint32_t> gathered;
    std::vector<std::int32_t> lanes;
    std::vector<float> gatheredPlanes;
    std::vector<double> gatheredDoublePlanes;
    std::vector<std::uint8_t> smoothed;
    // Kernels with weighRow: the forward half of the weights of the last
    // radius + 1 rows, in a ring, with their flags of tiny weights; and per
    // tap the row of weights a row's sums read.
    std::vector<float> weights;
    std::vector<std::uint8_t> tiny;
    std::vector<float> centreWeights;
    std::vector<float*> forwardWeights;
    std::vector<const float*> tapWeights;
    std::vector<std::uint8_t> tapTiny;
    // Per window row dy (from -radius), its planes and (dy <= 0) its weights
    // and flags; per row dy >= 0, its pixels from column -radius.
    std::vector<const float*> rowPlanes;
    std::vector<const double*> rowDoublePlanes;
    std::vector<const std::uint32_t*> rowPixels;
    std::vector<const float*> rowWeights;
    std::vector<const std::uint8_t*> rowTiny;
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

// The 2 * radius + 1 source rows around the row being smoothed, widened to
// one word per pixel with the border columns around them: each source row is
// widened once however many rows it serves.
class widenedRing {
public:
    // With `paired`, rows are widened by twice the radius on each side, as
    // the weights of a row's forward taps are looked up for the radius
    // columns on each side too (those of its neighbours below to the left
    // and right read them).
    widenedRing(const cv::Mat& source, const bilateralTables& tables, const bilateralKernel& kernel,
        bandWorkspace& workspace, bool paired = false)
        : source_(source), tables_(tables), kernel_(kernel), w_(workspace)
        , radius_(tables.radius), margin_(paired ? 2 * tables.radius : tables.radius), width_(source.cols)
        , ringRows_(2 * tables.radius + 1)
        // A multiple of 16 pixels, so that whole vectors split a row into planes.
        , stride_((source.cols + 2 * margin_ + bilateralRowPadding + 15) / 16 * 16)
        // Columns -radius .. width + radius - 1, and a vector past them.
        , weightStride_((source.cols + 2 * tables.radius + 8 + 7) / 8 * 8)
        , planes_(kernel.splitPlanes != nullptr)
        , doublePlanes_(kernel.splitPlanesInDouble != nullptr)
    {
        // Positions are taken in the larger picture a ROI belongs to, so that
        // the pixels around a ROI are its real neighbours.
        source.locateROI(whole_, offset_);
        firstInside_ = std::max(-margin_, -offset_.x);
        endInside_ = std::min(width_ + margin_, whole_.width - offset_.x);
        w_.ring.resize(size_t(ringRows_) * size_t(stride_));
        w_.neighbours.resize(size_t(tables.taps()));
        if (planes_) {
            w_.planes.resize(size_t(ringRows_) * 3 * size_t(stride_));
            w_.neighbourPlanes.resize(size_t(tables.taps()));
        }
        if (doublePlanes_) {
            w_.doublePlanes.resize(size_t(ringRows_) * 3 * size_t(stride_));
            w_.neighbourDoublePlanes.resize(size_t(tables.taps()));
        }
        if (paired) {
            const size_t forward = size_t(centreTap(tables.taps()));
            w_.weights.resize(size_t(radius_ + 1) * forward * size_t(weightStride_));
            w_.tiny.resize(size_t(radius_ + 1) * forward);
            w_.centreWeights.assign(size_t(weightStride_), centreWeight(tables));
            w_.forwardWeights.resize(forward);
            w_.tapWeights.resize(size_t(tables.taps()));
            w_.tapTiny.resize(size_t(tables.taps()));
            w_.rowPlanes.resize(size_t(ringRows_));
            w_.rowDoublePlanes.resize(size_t(ringRows_));
            w_.rowWeights.resize(size_t(radius_ + 1));
            w_.rowTiny.resize(size_t(radius_ + 1));
            w_.rowPixels.resize(size_t(radius_ + 1));
        }
    }

    // Columns -margin .. width + margin - 1 of ROI row y (any y from -radius on).
    void widen(int y)
    {
        const int wholeRow = cv::borderInterpolate(offset_.y + y, whole_.height, cv::BORDER_REFLECT_101);
        const std::uint8_t* line = source_.data + std::ptrdiff_t(wholeRow - offset_.y) * std::ptrdiff_t(source_.step[0]);
        std::uint32_t* pixels = ringRow(y) + margin_;
        kernel_.widen(line + 3 * firstInside_, pixels + firstInside_, endInside_ - firstInside_);
        auto reflected = [&](int x) {
            const int wholeColumn = cv::borderInterpolate(offset_.x + x, whole_.width, cv::BORDER_REFLECT_101);
            const std::uint8_t* p = line + 3 * (wholeColumn - offset_.x);
            pixels[x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        };
        for (int x = -margin_; x < firstInside_; ++x)
            reflected(x);
        for (int x = endInside_; x < width_ + margin_; ++x)
            reflected(x);
        std::uint32_t* const rowStart = ringRow(y);
        std::fill(pixels + width_ + margin_, rowStart + stride_, 0u);
        if (planes_) {
            float* const blue = planeRow(y);
            kernel_.splitPlanes(rowStart, blue, blue + stride_, blue + 2 * stride_, stride_);
        }
        if (doublePlanes_) {
            double* const blue = doublePlaneRow(y);
            kernel_.splitPlanesInDouble(rowStart, blue, blue + stride_, blue + 2 * stride_, stride_);
        }
    }

    // Smooths the whole of row y (rows y - radius .. y + radius widened).
    void smoothRow(int y, std::uint8_t* out)
    {
        for (size_t k = 0; k < size_t(tables_.taps()); ++k) {
            const int dy = tables_.tapRow[k], column = margin_ + tables_.tapColumn[k];
            w_.neighbours[k] = ringRow(y + dy) + column;
            if (planes_)
                w_.neighbourPlanes[k] = planeRow(y + dy) + column;
            if (doublePlanes_)
                w_.neighbourDoublePlanes[k] = doublePlaneRow(y + dy) + column;
        }
        bilateralRow row { ringRow(y) + margin_, w_.neighbours.data(), w_.neighbourPlanes.data(), stride_, out,
            width_ };
        row.doublePlanes = doublePlanes_ ? w_.neighbourDoublePlanes.data() : nullptr;
        kernel_.smoothRow(tables_, row);
    }

    // Looks up the forward half of row y's weights (paired rings; rows
    // y .. y + radius widened), for columns -radius .. width + radius - 1.
    void weighRow(int y)
    {
        const int forward = centreTap(tables_.taps());
        for (int dy = 0; dy <= radius_; ++dy)
            w_.rowPixels[size_t(dy)] = ringRow(y + dy) + margin_ - radius_;
        float* const weights = weightRow(y, 0);
        for (int j = 0; j < forward; ++j) {
            const size_t k = size_t(forward + 1 + j);
            w_.neighbours[size_t(j)] = w_.rowPixels[size_t(tables_.tapRow[k])] + tables_.tapColumn[k];
            w_.forwardWeights[size_t(j)] = weights + size_t(j) * size_t(weightStride_);
        }
        const bilateralWeighing weighing { ringRow(y) + margin_ - radius_, w_.neighbours.data(),
            w_.forwardWeights.data(), tinyFlags(y), width_ + 2 * radius_ };
        kernel_.weighRow(tables_, weighing);
    }

    // Smooths the whole of row y from the weights of rows y - radius .. y
    // (weighed) and the planes of rows y - radius .. y + radius (widened).
    // Tap k before the centre has the weight of its mirror, tap
    // taps - 1 - k, of the pixel it reaches.
    void sumRow(int y, std::uint8_t* out)
    {
        const int taps = tables_.taps(), centre = centreTap(taps);
        // Each window row's place in the rings, found once rather than per tap.
        for (int dy = -radius_; dy <= radius_; ++dy) {
            if (planes_)
                w_.rowPlanes[size_t(dy + radius_)] = planeRow(y + dy) + margin_;
            if (doublePlanes_)
                w_.rowDoublePlanes[size_t(dy + radius_)] = doublePlaneRow(y + dy) + margin_;
            if (dy <= 0) {
                w_.rowWeights[size_t(dy + radius_)] = weightRow(y + dy, 0) + radius_;
                w_.rowTiny[size_t(dy + radius_)] = tinyFlags(y + dy);
            }
        }
        for (int k = 0; k < taps; ++k) {
            const int dy = tables_.tapRow[size_t(k)], dx = tables_.tapColumn[size_t(k)];
            if (planes_)
                w_.neighbourPlanes[size_t(k)] = w_.rowPlanes[size_t(dy + radius_)] + dx;
            if (doublePlanes_)
                w_.neighbourDoublePlanes[size_t(k)] = w_.rowDoublePlanes[size_t(dy + radius_)] + dx;
            if (k < centre) {
                const int j = centre - 1 - k;
                w_.tapWeights[size_t(k)] = w_.rowWeights[size_t(dy + radius_)] + size_t(j) * size_t(weightStride_) + dx;
                w_.tapTiny[size_t(k)] = w_.rowTiny[size_t(dy + radius_)][j];
            } else if (k == centre) {
                w_.tapWeights[size_t(k)] = w_.centreWeights.data();
                w_.tapTiny[size_t(k)] = 0;
            } else {
                const int j = k - centre - 1;
                w_.tapWeights[size_t(k)] = w_.rowWeights[size_t(radius_)] + size_t(j) * size_t(weightStride_);
                w_.tapTiny[size_t(k)] = w_.rowTiny[size_t(radius_)][j];
            }
        }
        bilateralRow row { ringRow(y) + margin_, nullptr, w_.neighbourPlanes.data(), stride_, out, width_ };
        row.doublePlanes = doublePlanes_ ? w_.neighbourDoublePlanes.data() : nullptr;
        row.weights = w_.tapWeights.data();
        row.tiny = w_.tapTiny.data();
        kernel_.sumRow(tables_, row);
    }

    // Smooths only the given columns of row y (ascending), each exactly as
    // smoothRow() would: their neighbours are gathered side by side, and
    // each column's order of sums is kept by giving the kernel the columns
    // of the tap-by-tap part (a multiple of 32 lanes, padded) apart from
    // those of the last width % 32 (fewer than 32: all in groups of four).
    void smoothColumns(int y, const std::vector<int>& columns, std::uint8_t* out)
    {
        const auto tail = std::lower_bound(columns.begin(), columns.end(), sequentialColumns(width_));
        for (auto first = columns.begin(); first != tail;) {
            const int count = int(std::min<std::ptrdiff_t>(lanesPerGather, tail - first));
            // Tap-by-tap lanes fill whole groups of 32, so the kernel keeps them all in that order.
            smoothGathered(y, &*first, count, (count + 31) / 32 * 32, out);
            first += count;
        }
        if (tail != columns.end())
            smoothGathered(y, &*tail, int(columns.end() - tail), int(columns.end() - tail), out);
    }

private:
    static constexpr int lanesPerGather = 128;

    std::uint32_t* ringRow(int y) { return w_.ring.data() + size_t((y + radius_) % ringRows_) * size_t(stride_); }
    float* weightRow(int y, int j)
    {
        const size_t forward = size_t(centreTap(tables_.taps()));
        return w_.weights.data() + (size_t((y + radius_) % (radius_ + 1)) * forward + size_t(j)) * size_t(weightStride_);
    }
    std::uint8_t* tinyFlags(int y)
    {
        return w_.tiny.data() + size_t((y + radius_) % (radius_ + 1)) * size_t(centreTap(tables_.taps()));
    }
    float* planeRow(int y) { return w_.planes.data() + size_t((y + radius_) % ringRows_) * 3 * size_t(stride_); }
    double* doublePlaneRow(int y)
    {
        return w_.doublePlanes.data() + size_t((y + radius_) % ringRows_) * 3 * size_t(stride_);
    }

    // `count` columns smoothed in `lanes` lanes (the rest padding), into `out`.
    void smoothGathered(int y, const int* columns, int count, int lanes, std::uint8_t* out)
    {
        const bilateralRow row
            = kernel_.gathersLanes ? laneRow(y, columns, count, lanes) : copiedRow(y, columns, count, lanes);
        kernel_.smoothRow(tables_, row);
        for (int j = 0; j < count; ++j)
            std::copy_n(w_.smoothed.data() + 3 * j, 3, out + 3 * columns[j]);
    }

    // A row whose neighbours are copied side by side, lane by lane.
    bilateralRow copiedRow(int y, const int* columns, int count, int lanes)
    {
        const int stride = (lanes + bilateralRowPadding + 15) / 16 * 16;
        const size_t taps = size_t(tables_.taps());
        w_.gathered.resize((taps + 1) * size_t(stride));
        std::uint32_t* centre = w_.gathered.data() + taps * size_t(stride);
        for (int j = 0; j < count; ++j)
            centre[j] = ringRow(y)[margin_ + columns[j]];
        std::fill(centre + count, centre + stride, 0u);
        // Wanted columns come in short runs (those around a shown pixel):
        // each run's neighbours are copied whole, tap by tap.
        runs_.clear();
        for (int j = 0; j < count; ++j) {
            if (j > 0 && columns[j] == columns[j - 1] + 1)
                ++runs_.back().length;
            else
                runs_.push_back({ columns[j], j, 1 });
        }
        for (size_t k = 0; k < taps; ++k) {
            const std::uint32_t* from = ringRow(y + tables_.tapRow[k]) + margin_ + tables_.tapColumn[k];
            std::uint32_t* to = w_.gathered.data() + k * size_t(stride);
            for (const run& r : runs_)
                for (int i = 0; i < r.length; ++i)
                    to[r.lane + i] = from[r.column + i];
            std::fill(to + count, to + stride, 0u);
            w_.neighbours[k] = to;
        }
        if (planes_)
            splitGathered(kernel_.splitPlanes, w_.gatheredPlanes, w_.neighbourPlanes, stride);
        if (doublePlanes_)
            splitGathered(kernel_.splitPlanesInDouble, w_.gatheredDoublePlanes, w_.neighbourDoublePlanes, stride);
        w_.smoothed.resize(3 * size_t(lanes));
        bilateralRow row { centre, w_.neighbours.data(), w_.neighbourPlanes.data(), stride, w_.smoothed.data(), lanes };
        row.doublePlanes = doublePlanes_ ? w_.neighbourDoublePlanes.data() : nullptr;
        return row;
    }

    // The gathered neighbours of every tap split into planes of `Channel`
    // (float or double, as the kernel takes them), `stride` apart.
    template <typename Channel>
    void splitGathered(void (*split)(const std::uint32_t*, Channel*, Channel*, Channel*, int),
                       std::vector<Channel>& planes, std::vector<const Channel*>& starts, int stride)
    {
        const size_t taps = size_t(tables_.taps());
        planes.resize(taps * 3 * size_t(stride));
        for (size_t k = 0; k < taps; ++k) {
            Channel* blue = planes.data() + k * 3 * size_t(stride);
            split(w_.neighbours[k], blue, blue + stride, blue + 2 * stride, stride);
            starts[k] = blue;
        }
    }

    // A row for a kernel that gathers each lane's neighbours itself.
    bilateralRow laneRow(int y, const int* columns, int count, int lanes)
    {
        // Lanes past `count` (and the vector past the last) repeat the last column.
        w_.lanes.assign(columns, columns + count);
        w_.lanes.resize(size_t(lanes + 16), columns[count - 1]);
        for (size_t k = 0; k < size_t(tables_.taps()); ++k)
            w_.neighbours[k] = ringRow(y + tables_.tapRow[k]) + margin_ + tables_.tapColumn[k];
        w_.smoothed.resize(3 * size_t(lanes + 16));
        bilateralRow row { ringRow(y) + margin_, w_.neighbours.data(), nullptr, 0, w_.smoothed.data(), lanes };
        row.lanes = w_.lanes.data();
        return row;
    }

    struct run {
        int column, lane, length;
    };

    const cv::Mat& source_;
    const bilateralTables& tables_;
    const bilateralKernel& kernel_;
    bandWorkspace& w_;
    std::vector<run> runs_;
    const int radius_, margin_, width_, ringRows_, stride_, weightStride_;
    const bool planes_, doublePlanes_;
    cv::Size whole_;
    cv::Point offset_;
    int firstInside_ = 0, endInside_ = 0;
};

} // namespace

std::vector<const bilateralKernel*> bilateralKernelsOnThisCpu()
{
    std::vector<const bilateralKernel*> kernels;
    for (const bilateralKernel* kernel : { scalarBilateralKernel(), portableBilateralKernel(),
             avx2GatherBilateralKernel(), avx2LoadsBilateralKernel(), avx2BilateralKernel(), avx512BilateralKernel(),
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
    // Kernels that look weights up once per pair take narrower tiles.
    const bool paired = kernel_->weighRow != nullptr;
    const int tileColumns = paired ? columnsPerPairedTile : columnsPerTile;
    if (source.cols > tileColumns) {
        for (int x = 0; x < source.cols; x += tileColumns) {
            const cv::Range columns(x, std::min(x + tileColumns, source.cols));
            cv::Mat tile = destination.colRange(columns);
            apply(source.colRange(columns), tile, rows);
        }
        return;
    }

    const workspacePool::lease leased(workspaces());
    bandWorkspace& workspace = *leased;
    const int radius = tables_->radius;
    widenedRing ring(source, *tables_, *kernel_, workspace, paired);
    for (int y = rows.start - radius; y < rows.start + radius; ++y)
        ring.widen(y);
    if (!paired) {
        for (int y = rows.start; y < rows.end; ++y) {
            ring.widen(y + radius);
            ring.smoothRow(y, destination.ptr<std::uint8_t>(y));
        }
        return;
    }
    // The rows above the band lend it the weights of their forward taps.
    for (int y = rows.start - radius; y < rows.start; ++y)
        ring.weighRow(y);
    for (int y = rows.start; y < rows.end; ++y) {
        ring.widen(y + radius);
        ring.weighRow(y);
        ring.sumRow(y, destination.ptr<std::uint8_t>(y));
    }
}

namespace {

// A pixel smoothed apart from its row costs about three in a whole row (its
// neighbours are gathered tap by tap, by the kernel or before it: measured
// 2.6 to 3.6 with the AVX-512 and AVX2 kernels at diameters 9 and 25). So a
// row of which a third is wanted is smoothed whole.
constexpr double gatheredPixelCost = 3.0;

bool smoothesWholeRow(size_t wanted, int width)
{
    return wanted * 3 >= size_t(width);
}

} // namespace

double bilateralSmoother::costOfApplyAt(size_t wanted, int width)
{
    if (wanted == 0)
        return 0;
    return smoothesWholeRow(wanted, width) ? double(width) : gatheredPixelCost * double(wanted);
}

void bilateralSmoother::applyAt(const cv::Mat& source, cv::Mat& destination, const cv::Range& rows,
    const std::function<const std::vector<int>&(int)>& columnsOf) const
{
    CV_Assert(source.type() == CV_8UC3 && destination.type() == CV_8UC3 && destination.size() == source.size());
    CV_Assert(source.data != destination.data && !source.isSubmatrix());
    CV_Assert(0 <= rows.start && rows.start <= rows.end && rows.end <= source.rows);
    const workspacePool::lease leased(workspaces());
    bandWorkspace& workspace = *leased;
    widenedRing ring(source, *tables_, *kernel_, workspace);
    const int radius = tables_->radius;
    // Only the rows around wanted pixels are widened.
    int widenedUpTo = rows.start - radius;
    for (int y = rows.start; y < rows.end; ++y) {
        const std::vector<int>& columns = columnsOf(y);
        if (columns.empty())
            continue;
        for (int r = std::max(widenedUpTo, y - radius); r <= y + radius; ++r)
            ring.widen(r);
        widenedUpTo = y + radius + 1;
        if (smoothesWholeRow(columns.size(), source.cols))
            ring.smoothRow(y, destination.ptr<std::uint8_t>(y));
        else
            ring.smoothColumns(y, columns, destination.ptr<std::uint8_t>(y));
    }
}

void bilateralSmooth(const cv::Mat& source, cv::Mat& destination, int diameter, double sigmaColor, double sigmaSpace)
{
    CV_Assert(source.type() == CV_8UC3);
    destination.create(source.size(), source.type());
    CV_Assert(source.data != destination.data);
    const bilateralSmoother smoother(diameter, sigmaColor, sigmaSpace);
    // Each band looks up again the weights of the radius rows above it, so
    // the bands are as tall as the pool's threads allow (a few per thread, so
    // that a thread held up elsewhere delays the whole little), and never
    // shorter than the usual ones.
    const int usualBands = std::max(1, (source.rows + rowsPerStrip - 1) / rowsPerStrip);
    const int bands = std::min(usualBands, 4 * std::max(1, cv::getNumThreads()));
    cv::parallel_for_(cv::Range(0, source.rows),
        [&](const cv::Range& rows) { smoother.apply(source, destination, rows); }, bands);
}
