// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "arrivingRows.h"
#include "filterParameters.h"
#include "passControl.h"
#include "pictureTraits.h"
#include "resultBuffers.h"
#include "screenSampling.h"
#include "stageBuffers.h"

#include <QImage>
#include <QString>
#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// The filter behind the canvas and the batch tool: it owns the parameters,
// the working buffers and the full-size result, whose memory it keeps from
// one picture to the next. The stages
//
//   sourceImage -smooth-> smoothedImage -+-edges-> edgeMax -threshold-> edgeMask -+
//                                        +-quantize-> colorImage ----------------+-> result
//
// each remember the parameters they were computed with, so a request runs
// exactly the stages that are stale for its values. (The plain colour layer
// is smoothedImage itself, and a pass with no memory ready for a quantized
// one quantizes as it composes the result.) A stage that a pass
// begins is stale until the pass finishes it: a pass that fails or is
// stopped never leaves a half-written stage for the next one to build on,
// and the result handed out is always a complete one.
//
// Synchronous and free of widgets: the window runs it on a thread of its
// own (with a passControl to stop it between row bands), the batch tool
// calls it directly.
class moxelFilter {
public:
    // Starts with the given values, as the window's controls start with theirs
    // (the default colour sigma, 30, is even). The setters' rules apply to
    // every later change.
    explicit moxelFilter(const filterParameters& initial = {}) : parameters_(initial) {}

    // Stores the value; with a picture loaded, re-runs the stages it affects.
    // The sigma setters refuse every value that is not positive and odd
    // (nothing stored, nothing run) and return whether they took it.
    // If the pass fails (std::bad_alloc, cv::Exception), the value is not
    // stored and the result stays as it was.
    bool setDistSigma(int value);
    bool setColSigma(int value);
    void setEdgeThreshold(int value);
    void setToQuantize(bool value);
    void setQuantizeLevels(int value);

    // Takes a new picture and runs the full pass on it. Strong guarantee: if
    // memory runs out (std::bad_alloc) or OpenCV fails (cv::Exception), the
    // previous pictures, parameters and result stay exactly as they were.
    // A null image is refused with std::invalid_argument.
    void setImage(QImage image);
    // The same, stoppable: false when `control` stopped the first pass. The
    // new picture then waits (hasWaitingImage()) beside the current one,
    // which keeps its result until the waiting picture has a result of its
    // own: only then does it replace the current one. A picture that never
    // gets a result was never shown, so it must not replace what is.
    bool setImage(QImage image, const passControl& control);
    // The same with new values, stored once the picture is taken.
    bool setImage(QImage image, const filterParameters& wanted, const passControl& control);
    // The same for a picture already in the source buffer's form (CV_8UC3,
    // BGR, the working width, as readWorkingPicture() decodes a JPEG): taken
    // as the source buffer itself, without a copy. `width` is the picture's
    // own (the buffer's columns beyond it repeat its last one), `traits`
    // what it carries besides its pixels (a QImage carries both itself).
    bool setSourceImage(cv::Mat source, int width, const filterParameters& wanted, const passControl& control,
                        const pictureTraits& traits = {});

    // Takes a new picture without filtering it: it waits (hasWaitingImage())
    // beside the current one until update() gives it its first result, and
    // screenImage() can show it before. Strong guarantee as setImage().
    void setWaitingImage(QImage image);
    // The same for a picture in the source buffer's form (see setSourceImage).
    // With `arriving`, its decoder is still writing it: the first pass reads
    // each row once it is there and takes the traits the decoder finishes
    // with; a pass that needs rows the decoder gave up throws decodingGaveUp
    // (the picture is then of no use: discard it). No screen image is made
    // while rows arrive.
    void setWaitingImage(cv::Mat source, int width, const pictureTraits& traits = {},
                         std::shared_ptr<arrivingRows> arriving = {});

    // Stores `wanted` (taken as given: the setters' rules are the caller's)
    // and brings every stale stage of the waiting picture, or else of the
    // current one, up to it. True when the result is complete for `wanted`
    // (a waiting picture has then replaced the current one); false when
    // `control` stopped the pass: whatever was begun stays stale and the
    // next call computes it. On failure it throws, leaving parameters(), the
    // pictures and the result as they were.
    bool update(const filterParameters& wanted, const passControl& control = {});

    // The exact picture a canvas of `canvas` pixels will show once the
    // result for `wanted` is complete (sampledImage() of it, see
    // screenSampling.h), of the waiting picture or else the current one,
    // made from the few smoothed pixels the canvas's pixels read. Null when
    // there is no picture or no canvas, when `control` stopped it, or when
    // it would not come well before the full result: a change that leaves
    // the smoothing as it is (the later stages run at the speed of memory),
    // or a canvas that samples the picture so densely that a large part of
    // it would have to be smoothed. It smooths those pixels in the smoothed
    // stage's buffer, which is then stale: the next update() smooths the
    // picture whole.
    // Values, pictures and the result stay as they were.
    QImage screenImage(const filterParameters& wanted, QSize canvas, const passControl& control = {});
    // The same for the grid of picture pixels a view shows (a zoomed view's
    // part of the picture), which `gridFor` gives for the picture's size.
    QImage screenImage(const filterParameters& wanted, const std::function<screenGrid(QSize picture)>& gridFor,
                       const passControl& control = {});

    // A picture taken by a stopped setImage() that has no result yet.
    bool hasWaitingImage() const { return waiting_.has_value(); }
    // Gives up the waiting picture (its first pass failed, its decoder gave
    // up): the current one stays, and the picture that waited before it
    // waits again, if there was one (true then). A waiting picture replaced
    // by a newer one is kept aside until the newer one has its result or is
    // given up.
    bool discardWaitingImage();
    // Makes ready the memory the next pass of the current picture writes its
    // result into, so that the first change after an Open allocates nothing
    // and pays no page faults, and the colour layer's memory, which a
    // quantized layer and the next picture's source buffer go into: for a
    // caller that will change the values or open another picture, after it
    // has shown the first result. Throws std::bad_alloc.
    void prepareKeptMemory();
    // Memory the next picture's source buffer may be laid on
    // (sourceBufferOn()), so that an Open needs no new memory: the colour
    // layer's, a quantized layer kept there being given up (the next pass
    // that needs it makes it again). Empty when there is none.
    workingBlock lendMemoryForNextPicture() { return stages_.lendColourMemory(); }

    // Writes the result in the format its name's suffix names (writePicture),
    // telling `progress` (if given) the fraction written as it goes.
    // False when nothing was written: no picture loaded, a suffix naming no
    // format, or a file that could not be written; `errorString` then says why.
    // `notice` receives what the file was written without (writePicture).
    bool saveImage(const QString& fileName, QString* errorString = nullptr,
                   const std::function<void(double)>& progress = {}, QString* notice = nullptr) const;

    // A picture has a result.
    bool hasImage() const { return hasImage_; }
    const filterParameters& parameters() const { return parameters_; }
    // The last complete result, for the values resultParameters() holds,
    // carrying its picture's colour space and resolution (pictureTraits).
    // As large as the picture: the filter works at the working width, and
    // the columns it adds are left out (a view, not a copy; its rows are
    // the working width apart).
    // Implicitly shared: a copy handed to another thread stays valid and
    // unchanged while later passes run, since they write elsewhere; once
    // every copy is gone, its memory serves a later pass.
    const QImage& resultImage() const { return state_.resultImage; }
    // The picture whose result resultImage() is, as it was read: a copy of
    // its own, as large as the picture, carrying its colour space and
    // resolution. Null without a result. Throws std::bad_alloc.
    QImage originalImage() const;
    // Grows with every result a pass completes: tells a new result from the
    // one before without looking at either.
    quint64 resultNumber() const { return resultsMade_; }
    const filterParameters& resultParameters() const { return resultParameters_; }
    // True when the result is up to date with parameters() and no picture waits.
    bool isComplete() const;
    // Working size: the picture's height, and its width rounded up to a multiple of 4.
    cv::Size workingSize() const { return state_.sourceImage.size(); }
    // The picture's own size, the result's.
    QSize pictureSize() const { return QSize(state_.width, state_.sourceImage.rows); }

    // The current picture's buffers, for tests and tools. The stages' buffers
    // are kept from picture to picture and hold the stages of the picture
    // filtered last, which is the current one unless a picture waits.
    struct buffers {
        cv::Mat sourceImage;    // CV_8UC3, the loaded picture at the working size
        cv::Mat smoothedImage;  // CV_8UC3, bilateral result
        cv::Mat edgeMax;        // CV_16UC1, strongest plane's |Gx| + |Gy|, times edgeScale
        cv::Mat edgeMask;       // CV_8UC1, 255 on the outline
        cv::Mat colorImage;     // CV_8UC3, quantized or plain smoothed colours (made again if not kept)
        QImage resultImage;     // RGB888, colour layer with the outline black, at the working size
    };
    buffers workingBuffers() const;

private:
    enum stage { smoothed, edges, outline, colourLayer, result, stageCount };

    // One picture: its source, its result, and what each stage was last
    // completed with for it (nothing: stale whatever the values). Its stages
    // themselves are in stages_ while it holds them.
    struct pictureState {
        quint64 serial = 0;  // tells the holder of stages_
        int width = 0;       // the picture's own; sourceImage has the working width
        cv::Mat sourceImage;
        QImage workingResult;  // the result at the working width
        QImage resultImage;    // its picture's columns
        std::array<std::optional<filterParameters>, stageCount> madeWith;
        pictureTraits traits;  // what the picture carries, passed on to its results
        std::shared_ptr<arrivingRows> arriving;  // while its decoder writes the source
    };

    pictureState prepare(QImage& image);
    pictureState prepare(cv::Mat source, int width, const pictureTraits& traits);
    bool takeImage(pictureState fresh, const filterParameters& wanted, const passControl& control);
    bool isCurrent(const pictureState& s, stage which, const filterParameters& p) const;
    void claimStages(pictureState& s);
    static bool hasArrived(pictureState& s);
    bool run(pictureState& s, const filterParameters& p, const passControl& control);
    void placeWaiting(pictureState fresh);
    void takeWaiting(pictureState picture);

    stageBuffers stages_;
    resultBuffers results_;
    quint64 lastSerial_ = 0;
    quint64 resultsMade_ = 0;
    pictureState state_;
    std::optional<pictureState> waiting_;
    std::optional<pictureState> setAside_;  // the waiting picture the waiting one replaced
    filterParameters parameters_;
    filterParameters resultParameters_;
    bool hasImage_ = false;
};
