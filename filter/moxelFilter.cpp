// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelFilter.h"

#include "bilateralFilter.h"
#include "edgeStrength.h"
#include "imageBridge.h"
#include "pictureWriter.h"
#include "quantize.h"
#include "recompose.h"
#include "rowStrips.h"
#include "screenImage.h"
#include "workingMemory.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <stdexcept>
#include <utility>

moxelFilter::pictureState moxelFilter::prepare(QImage& image)
{
    const pictureTraits traits = pictureTraits::of(image);
    cv::Mat bgraImage = qImageToIpl(image);
    const int extraColumns = workingWidth(bgraImage.cols) - bgraImage.cols;
    if (extraColumns > 0)
        bgraImage = padImage(bgraImage, extraColumns, 'R');
    cv::Mat source = allocateWorkingMat(bgraImage.size(), CV_8UC3, stages_.lendColourMemory());
    cv::cvtColor(bgraImage, source, cv::COLOR_BGRA2BGR);
    return prepare(std::move(source), image.width(), traits);
}

moxelFilter::pictureState moxelFilter::prepare(cv::Mat source, int width, const pictureTraits& traits)
{
    CV_Assert(source.type() == CV_8UC3 && width > 0 && source.cols == workingWidth(width));
    pictureState s;
    s.serial = ++lastSerial_;
    s.traits = traits;
    s.width = width;
    s.sourceImage = std::move(source);
    // The stages' buffers and the result's are laid out by the first pass,
    // on the memory of the picture before when it fits.
    return s;
}

// Which of the values each stage's content depends on.
bool moxelFilter::isCurrent(const pictureState& s, stage which, const filterParameters& p) const
{
    const std::optional<filterParameters>& made = s.madeWith[which];
    if (!made || (which != result && !stages_.heldBy(s.serial)))
        return false;
    const bool smoothing = made->distSigma == p.distSigma && made->colSigma == p.colSigma;
    const bool outlineValues = made->edgeThreshold == p.edgeThreshold;
    // Without quantization the level count does not matter.
    const bool colourValues = made->toQuantize == p.toQuantize
        && (!p.toQuantize || made->quantizeLevels == p.quantizeLevels);
    switch (which) {
    case smoothed:
    case edges:
        return smoothing;
    case outline:
        return smoothing && outlineValues;
    case colourLayer:
        // A quantized layer is there only while the stages keep it.
        return smoothing && colourValues && (!p.toQuantize || stages_.keepsColourLayer());
    case result:
    case stageCount:
        break;
    }
    return smoothing && outlineValues && colourValues;
}

// The stages' buffers hold one picture's stages at a time: a picture taking
// them over from another starts with every stage stale.
void moxelFilter::claimStages(pictureState& s)
{
    const bool held = stages_.heldBy(s.serial);
    stages_.claim(s.serial, s.sourceImage.size());
    if (!held)
        for (int which = 0; which < result; ++which)
            s.madeWith[size_t(which)].reset();
}

// Whether the whole source is there; once it is, the picture takes the
// traits its decoder finished with.
bool moxelFilter::hasArrived(pictureState& s)
{
    if (!s.arriving)
        return true;
    std::optional<pictureTraits> traits = s.arriving->finishedWhole();
    if (!traits)
        return false;
    s.traits = std::move(*traits);
    s.arriving.reset();
    return true;
}

bool moxelFilter::run(pictureState& s, const filterParameters& p, const passControl& control)
{
    if (isCurrent(s, result, p))
        return true;
    hasArrived(s);
    // Everything the pass allocates comes before any stage is touched: the
    // memory of the stages and of the result is either kept from passes
    // before or new, and a pass writes its result into memory nobody else
    // holds, so the result handed out before stays whole while it runs.
    claimStages(s);
    QImage target = results_.take(QSize(s.sourceImage.cols, s.sourceImage.rows));
    cv::Mat out = rgb888Header(target);
    stageBuffers& b = stages_;
    const bool smooth = !isCurrent(s, smoothed, p);
    const bool edge = smooth || !isCurrent(s, edges, p);
    const bool mask = edge || !isCurrent(s, outline, p);
    const bool colour = smooth || !isCurrent(s, colourLayer, p);
    // The plain colour layer is the smoothed colours themselves; a quantized
    // one is kept in memory of its own when that is ready, else the pass
    // quantizes as it composes and the layer stays stale.
    const bool quantize = colour && p.toQuantize;
    const bool keepsLayer = quantize && stages_.claimColourLayer();
    const bool composesQuantized = quantize && !keepsLayer;
    if (colour && !p.toQuantize)
        stages_.releaseColourLayer();
    std::optional<toneQuantizer> quantizer;
    if (quantize)
        quantizer.emplace(p.quantizeLevels);
    // The window sets the diameter, the colour slider both sigmas.
    std::optional<bilateralSmoother> smoother;
    if (smooth)
        smoother.emplace(p.distSigma, p.colSigma, p.colSigma);

    // From here on every stage the pass writes is stale until it is done.
    const std::pair<stage, bool> runs[] = {
        {smoothed, smooth}, {edges, edge}, {outline, mask}, {colourLayer, colour}, {result, true}};
    for (const auto& [which, writes] : runs)
        if (writes)
            s.madeWith[which].reset();

    const int rows = s.sourceImage.rows;
    // What a row of smoothing costs against a row of the later stages
    // together: the bilateral window grows with the square of its diameter.
    const double smoothingPerRow = 1.0 + p.distSigma * p.distSigma / 32.0;
    bandedPass pass(control, rows * ((smooth ? smoothingPerRow : 0.0) + 1.0));
    if (smooth) {
        // The only stage that reads the source: each band waits for the rows
        // its window reaches while the decoder is still writing them.
        const int reach = smoother->radius();
        const auto smoothBand = [&](const cv::Range& band) {
            if (s.arriving && !s.arriving->waitFor(band.end + reach, [&pass] { return pass.stopped(); }))
                return;
            smoother->apply(s.sourceImage, b.smoothedImage, band);
        };
        const bool done = s.arriving ? pass.runTopDown(rows, smoothingPerRow, smoothBand)
                                     : pass.run(rows, smoothingPerRow, smoothBand);
        if (!done)
            return false;
        hasArrived(s);
        s.madeWith[smoothed] = p;
    }

    // The later stages run band by band together, so that a band's rows go
    // from edge strength to result while they are still in cache.
    const bool done = pass.run(rows, 1.0, [&](const cv::Range& band) {
        if (edge)
            edgeStrength(b.smoothedImage, b.edgeMax, band);
        if (mask)
            outlineMask(b.edgeMax, p.edgeThreshold, b.edgeMask, band);
        if (keepsLayer)
            quantizer->apply(b.smoothedImage, b.colorImage, band);
        if (composesQuantized)
            quantizer->applyComposed(b.smoothedImage, b.edgeMask, out, band);
        else
            recompose(p.toQuantize ? b.colorImage : b.smoothedImage, b.edgeMask, out, band);
    });
    if (!done)
        return false;

    for (const auto& [which, writes] : runs)
        if (writes && !(which == colourLayer && composesQuantized))
            s.madeWith[which] = p;
    s.traits.stampOn(target);
    // The columns the working width adds are no part of the photo: the
    // result shown and saved is as wide as the photo.
    s.resultImage = pictureColumns(target, s.width);
    s.traits.stampOn(s.resultImage);
    s.workingResult = std::move(target);
    ++resultsMade_;
    return true;
}

QImage moxelFilter::screenImage(const filterParameters& wanted, QSize canvas, const passControl& control)
{
    return screenImage(wanted, [canvas](QSize picture) { return sampledGrid(picture, canvas); }, control);
}

QImage moxelFilter::screenImage(const filterParameters& wanted,
                                const std::function<screenGrid(QSize picture)>& gridFor, const passControl& control)
{
    if (!waiting_ && !hasImage_)
        return {};
    pictureState& s = waiting_ ? *waiting_ : state_;
    // The screen samples the whole picture: not before all of it is there.
    if (!hasArrived(s))
        return {};
    const cv::Mat& source = s.sourceImage;
    // The grid of the result shown, which is as wide as the photo; the
    // pixels it reads reach into the added columns as the full pass's do.
    const screenGrid grid = gridFor(QSize(s.width, source.rows));
    // With the smoothing done (the result too, perhaps), the later stages run
    // through the picture at the speed of memory: the full result comes
    // sooner than a screen image.
    if (grid.rows.empty() || isCurrent(s, smoothed, wanted))
        return {};

    // The rows kept widened grow with the width; a picture this wide gets
    // its screen image from the full pass.
    constexpr int widestSparsePicture = 1 << 16;
    if (source.cols > widestSparsePicture)
        return {};
    // The full pass follows, so the screen image is worth making only when it
    // comes well before the full result would.
    if (costOfSmoothingNeeded(source.size(), grid) * 2 > double(source.total()))
        return {};
    const std::vector<std::vector<int>> needed = smoothedPixelsNeeded(source.size(), grid);

    const bilateralSmoother smoother(wanted.distSigma, wanted.colSigma, wanted.colSigma);
    // The stages' buffers are overwritten from the smoothing on; the result
    // shown is in memory of its own and stays what it was made with.
    claimStages(s);
    for (int which = 0; which < result; ++which)
        s.madeWith[size_t(which)].reset();
    const int rows = source.rows;
    bandedPass pass(control, double(rows));
    const bool done = pass.run(rows, 1.0, [&](const cv::Range& band) {
        smoother.applyAt(source, stages_.smoothedImage, band,
            [&](int y) -> const std::vector<int>& { return needed[size_t(y)]; });
    });
    if (!done)
        return {};
    QImage shown = screenResult(stages_.smoothedImage, grid, wanted);
    shown.setColorSpace(s.traits.colourSpace);
    return shown;
}

QImage moxelFilter::originalImage() const
{
    if (!hasImage_)
        return {};
    QImage original = iplToQImage(state_.sourceImage.colRange(0, state_.width));
    state_.traits.stampOn(original);
    return original;
}

void moxelFilter::prepareKeptMemory()
{
    results_.prepareSpare(state_.workingResult);
    if (hasImage_ && !waiting_ && stages_.heldBy(state_.serial))
        stages_.prepareColourMemory(state_.sourceImage.size());
}

bool moxelFilter::isComplete() const
{
    return !waiting_ && (!hasImage_ || isCurrent(state_, result, parameters_));
}

moxelFilter::buffers moxelFilter::workingBuffers() const
{
    cv::Mat colourLayerImage = stages_.keepsColourLayer() ? stages_.colorImage : stages_.smoothedImage;
    // A layer the pass composed without keeping it is made again here.
    const std::optional<filterParameters>& made = state_.madeWith[result];
    if (!stages_.keepsColourLayer() && made && made->toQuantize && stages_.heldBy(state_.serial)) {
        cv::Mat quantized;
        quantize(stages_.smoothedImage, made->quantizeLevels, quantized);
        colourLayerImage = quantized;
    }
    return { state_.sourceImage, stages_.smoothedImage, stages_.edgeMax, stages_.edgeMask, colourLayerImage,
             state_.workingResult };
}

bool moxelFilter::setImage(QImage image, const filterParameters& wanted, const passControl& control)
{
    if (image.isNull())
        throw std::invalid_argument("moxelFilter::setImage: null image");
    pictureState fresh = prepare(image);
    image = QImage();  // the picture now lives in sourceImage; free it before the pass
    return takeImage(std::move(fresh), wanted, control);
}

bool moxelFilter::setSourceImage(cv::Mat source, int width, const filterParameters& wanted,
                                 const passControl& control, const pictureTraits& traits)
{
    if (source.empty())
        throw std::invalid_argument("moxelFilter::setSourceImage: empty source");
    return takeImage(prepare(std::move(source), width, traits), wanted, control);
}

bool moxelFilter::takeImage(pictureState fresh, const filterParameters& wanted, const passControl& control)
{
    const bool done = run(fresh, wanted, control);
    parameters_ = wanted;
    if (done)
        takeWaiting(std::move(fresh));
    else
        placeWaiting(std::move(fresh));
    return done;
}

void moxelFilter::setWaitingImage(QImage image)
{
    if (image.isNull())
        throw std::invalid_argument("moxelFilter::setWaitingImage: null image");
    placeWaiting(prepare(image));
}

void moxelFilter::setWaitingImage(cv::Mat source, int width, const pictureTraits& traits,
                                  std::shared_ptr<arrivingRows> arriving)
{
    if (source.empty())
        throw std::invalid_argument("moxelFilter::setWaitingImage: empty source");
    pictureState fresh = prepare(std::move(source), width, traits);
    fresh.arriving = std::move(arriving);
    placeWaiting(std::move(fresh));
}

// The picture waiting until now is set aside rather than dropped: the new
// one may still be given up (its decoder gives up, its first pass fails),
// and the one before it is then the picture the user asked for.
void moxelFilter::placeWaiting(pictureState fresh)
{
    if (waiting_)
        setAside_ = std::exchange(waiting_, std::nullopt);
    waiting_ = std::move(fresh);
}

bool moxelFilter::discardWaitingImage()
{
    waiting_ = std::exchange(setAside_, std::nullopt);
    return waiting_.has_value();
}

// A picture with its first result replaces the current one, and the one it
// had set aside is of no more use.
void moxelFilter::takeWaiting(pictureState picture)
{
    workingBlock sourceBefore = workingBlock::under(state_.sourceImage);
    waiting_.reset();
    setAside_.reset();
    state_ = std::move(picture);
    hasImage_ = true;
    resultParameters_ = parameters_;
    // Let go with the picture before, its source buffer's memory may serve
    // the next one's.
    stages_.offerColourMemory(std::move(sourceBefore));
}

bool moxelFilter::setImage(QImage image, const passControl& control)
{
    return setImage(std::move(image), parameters_, control);
}

void moxelFilter::setImage(QImage image)
{
    setImage(std::move(image), passControl());
}

bool moxelFilter::update(const filterParameters& wanted, const passControl& control)
{
    // The values are stored only once the pass has run or was stopped: a
    // pass that fails leaves them as they were.
    if (waiting_) {
        const bool done = run(*waiting_, wanted, control);
        parameters_ = wanted;
        if (done)
            takeWaiting(std::move(*waiting_));
        return done;
    }
    const bool done = !hasImage_ || run(state_, wanted, control);
    parameters_ = wanted;
    if (done && hasImage_)
        resultParameters_ = wanted;
    return done;
}

bool moxelFilter::setDistSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.distSigma = value;
    update(next);
    return true;
}

bool moxelFilter::setColSigma(int value)
{
    if (!isAcceptedSigma(value))
        return false;
    filterParameters next = parameters_;
    next.colSigma = value;
    update(next);
    return true;
}

void moxelFilter::setEdgeThreshold(int value)
{
    filterParameters next = parameters_;
    next.edgeThreshold = value;
    update(next);
}

void moxelFilter::setToQuantize(bool value)
{
    filterParameters next = parameters_;
    next.toQuantize = value;
    update(next);
}

void moxelFilter::setQuantizeLevels(int value)
{
    filterParameters next = parameters_;
    next.quantizeLevels = value;
    update(next);
}

bool moxelFilter::saveImage(const QString& fileName, QString* errorString,
                            const std::function<void(double)>& progress, QString* notice) const
{
    if (!hasImage_) {
        if (errorString)
            *errorString = QStringLiteral("No picture has been filtered yet.");
        return false;
    }
    return writePicture(resultImage(), fileName, errorString, std::nullopt, progress, notice);
}
