// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The filter's stages know what they were computed with: a request runs only
// what is stale, a band that fails or a pass that is stopped leaves nothing
// half-written for the next request to build on, and the result handed out
// is always a complete one.
#include "fullPass.h"
#include "imageBridge.h"
#include "moxelFilter.h"
#include "referenceFilter.h"
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "syntheticPhoto.h"
#include "workingMemory.h"

#include <QtTest>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <new>
#include <thread>
#include <utility>

Q_DECLARE_METATYPE(filterParameters)

namespace {

// A control that lets `bands` bands run and then stops the pass.
struct stopAfter {
    explicit stopAfter(int bands) : left(bands) {}
    passControl control()
    {
        return passControl{[this] { return left.fetch_sub(1) <= 0; }, {}};
    }
    std::atomic<int> left;
};

// A control whose `failing`-th band check throws, as a row buffer that
// cannot be allocated inside a band would.
struct failAt {
    explicit failAt(int band) : left(band) {}
    passControl control()
    {
        return passControl{[this] {
                               if (left.fetch_sub(1) == 1)
                                   throw std::bad_alloc();
                               return false;
                           },
                           {}};
    }
    std::atomic<int> left;
};

filterParameters withDistSigma(filterParameters p, int distSigma)
{
    p.distSigma = distSigma;
    return p;
}

// 200 rows: 7 bands of smoothing, then 7 bands of the later stages.
const QImage picture = syntheticPhoto(60, 200, 21);
constexpr int bandsPerStage = 7;

} // namespace

class tst_stages : public QObject {
    Q_OBJECT

private slots:
    // OpenCV reads the real rows around a row range, so smoothing band by
    // band equals smoothing the whole picture, the first and last rows too.
    void bandedSmoothingEqualsWholePicture_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("distSigma");
        QTest::addColumn<int>("colSigma");
        QTest::addColumn<int>("bandHeight");
        QTest::newRow("d 3, one-row bands") << QSize(37, 29) << 3 << 1 << 1;
        QTest::newRow("d 9, 7-row bands") << QSize(64, 40) << 9 << 31 << 7;
        QTest::newRow("d 25, bands thinner than the window") << QSize(50, 70) << 25 << 149 << 5;
        QTest::newRow("d 25, picture lower than the window") << QSize(9, 5) << 25 << 61 << 2;
        QTest::newRow("d 9, 32-row bands, last one short") << QSize(40, 100) << 9 << 30 << 32;
    }
    void bandedSmoothingEqualsWholePicture()
    {
        QFETCH(QSize, size);
        QFETCH(int, distSigma);
        QFETCH(int, colSigma);
        QFETCH(int, bandHeight);
        const cv::Mat source = syntheticPhotoBgr(cv::Size(size.width(), size.height()), 5);
        const bilateralSmoother smoother(distSigma, colSigma, colSigma);
        cv::Mat whole(source.size(), source.type());
        bilateralSmoother(distSigma, colSigma, colSigma, *scalarBilateralKernel()).apply(source, whole, cv::Range(0, source.rows));

        cv::Mat banded(source.size(), source.type(), cv::Scalar::all(7));
        for (int start = 0; start < source.rows; start += bandHeight)
            smoother.apply(source, banded, cv::Range(start, std::min(start + bandHeight, source.rows)));
        QCOMPARE(cv::norm(whole, banded, cv::NORM_INF), 0.0);
    }

    // A band that fails in the middle of setDistSigma(15): nothing of the
    // half-done pass shows, and every later request gives the full pass.
    void failingBandLeavesNoMixedStages_data()
    {
        QTest::addColumn<int>("failingBand");
        QTest::newRow("first smoothing band") << 1;
        QTest::newRow("middle of smoothing") << 4;
        QTest::newRow("first band after smoothing") << bandsPerStage + 1;
        QTest::newRow("middle of the later stages") << bandsPerStage + 4;
        QTest::newRow("last band") << 2 * bandsPerStage;
    }
    void failingBandLeavesNoMixedStages()
    {
        QFETCH(int, failingBand);
        const filterParameters start;
        moxelFilter filter(start);
        filter.setImage(picture);
        const QImage before = filter.resultImage().copy();

        failAt failure(failingBand);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, filter.update(withDistSigma(start, 15), failure.control()));
        QCOMPARE(filter.parameters(), start);
        QCOMPARE(filter.resultParameters(), start);
        QCOMPARE(filter.resultImage(), before);

        // A partial request after the failure must not build on half-new stages.
        filter.setEdgeThreshold(100);
        filterParameters expected = start;
        expected.edgeThreshold = 100;
        QVERIFY(filter.isComplete());
        QCOMPARE(filter.resultImage(), fullPass(picture, expected));
        QVERIFY(filter.setDistSigma(15));
        expected.distSigma = 15;
        QCOMPARE(filter.resultImage(), referenceFilter(picture, expected).resultImage);
    }

    // A stopped pass keeps the last complete result; the next request
    // finishes what was begun, whatever values it brings.
    void stoppedPassIsFinishedByTheNextRequest_data()
    {
        QTest::addColumn<int>("bandsRun");
        QTest::addColumn<filterParameters>("next");
        const filterParameters start;
        filterParameters thresholdOnly = withDistSigma(start, 15);
        thresholdOnly.edgeThreshold = 31;
        QTest::newRow("stopped before any band, then the same values") << 0 << withDistSigma(start, 15);
        QTest::newRow("stopped while smoothing, then back to the old sigma") << 3 << start;
        QTest::newRow("stopped in the later stages, then a threshold") << bandsPerStage + 2 << thresholdOnly;
    }
    void stoppedPassIsFinishedByTheNextRequest()
    {
        QFETCH(int, bandsRun);
        QFETCH(filterParameters, next);
        const filterParameters start;
        moxelFilter filter(start);
        filter.setImage(picture);
        const QImage shown = filter.resultImage();  // as the window holds it
        const QImage before = shown.copy();

        stopAfter stop(bandsRun);
        QVERIFY(!filter.update(withDistSigma(start, 15), stop.control()));
        QCOMPARE(filter.parameters(), withDistSigma(start, 15));
        QVERIFY(!filter.isComplete());
        QCOMPARE(filter.resultParameters(), start);
        QCOMPARE(filter.resultImage(), before);
        QCOMPARE(shown, before);

        QVERIFY(filter.update(next));
        QVERIFY(filter.isComplete());
        QCOMPARE(filter.resultImage(), fullPass(picture, next));
        QCOMPARE(shown, before);
    }

    // A picture whose first pass was stopped waits beside the current one;
    // the current one keeps its result until the waiting one has its own,
    // and a waiting picture whose pass fails is given up.
    void stoppedFirstPassWaitsBesideTheCurrentPicture()
    {
        const QImage earlier = syntheticPhoto(30, 30, 1);
        moxelFilter filter;
        filter.setImage(earlier);
        const QImage earlierResult = filter.resultImage();
        stopAfter stop(2);
        QVERIFY(!filter.setImage(picture, stop.control()));
        QVERIFY(filter.hasWaitingImage());
        QVERIFY(!filter.isComplete());
        QCOMPARE(filter.resultImage(), earlierResult);
        QCOMPARE(filter.workingSize(), cv::Size(32, 30));

        failAt fail(1);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, filter.update(filter.parameters(), fail.control()));
        QVERIFY(filter.hasWaitingImage());
        QCOMPARE(filter.resultImage(), earlierResult);

        QVERIFY(filter.update(filter.parameters()));
        QVERIFY(!filter.hasWaitingImage());
        QCOMPARE(filter.workingSize(), cv::Size(60, 200));
        QCOMPARE(filter.resultImage(), fullPass(picture, filterParameters{}));

        QVERIFY(!filter.setImage(earlier, stopAfter(0).control()));
        filter.discardWaitingImage();
        QVERIFY(filter.isComplete());
        QCOMPARE(filter.resultImage(), fullPass(picture, filterParameters{}));
    }

    // Each request runs only the stages its values make stale: a band count
    // tells how many ran.
    void requestRunsOnlyStaleStages_data()
    {
        QTest::addColumn<filterParameters>("next");
        QTest::addColumn<int>("bands");
        const filterParameters start;
        filterParameters threshold = start, levels = start, noQuantization = start;
        threshold.edgeThreshold = 10;
        levels.quantizeLevels = 3;
        noQuantization.toQuantize = false;
        QTest::newRow("same values") << start << 0;
        QTest::newRow("threshold") << threshold << bandsPerStage;
        QTest::newRow("levels") << levels << bandsPerStage;
        QTest::newRow("quantization off") << noQuantization << bandsPerStage;
        QTest::newRow("distance sigma") << withDistSigma(start, 5) << 2 * bandsPerStage;
    }
    void requestRunsOnlyStaleStages()
    {
        QFETCH(filterParameters, next);
        QFETCH(int, bands);
        moxelFilter filter;
        filter.setImage(picture);
        std::atomic<int> asked { 0 };
        QVERIFY(filter.update(next, passControl{[&] { return ++asked, false; }, {}}));
        QCOMPARE(asked.load(), bands);
        QCOMPARE(filter.resultImage(), fullPass(picture, next));
    }

    void progressEndsAtOne()
    {
        moxelFilter filter;
        filter.setImage(picture);
        std::atomic<int> reports { 0 };
        std::atomic<double> largest { 0.0 };
        passControl control;
        control.progress = [&](double fraction) {
            ++reports;
            QVERIFY(fraction > 0.0 && fraction <= 1.0);
            double seen = largest.load();
            while (fraction > seen && !largest.compare_exchange_weak(seen, fraction)) {
            }
        };
        QVERIFY(filter.update(withDistSigma(filter.parameters(), 21), control));
        QCOMPARE(reports.load(), 2 * bandsPerStage);
        QCOMPARE(largest.load(), 1.0);
    }

    // A result handed out stays as it was while later passes run; once its
    // holder lets it go, its memory serves the next pass instead of a new one.
    void handedOutResultStaysAndIsReused()
    {
        moxelFilter filter;
        filter.setImage(picture);
        QImage held = filter.resultImage();
        const QImage heldPixels = held.copy();
        filter.setEdgeThreshold(20);
        QCOMPARE(held, heldPixels);
        QVERIFY(filter.resultImage() != held);

        const uchar* second = filter.resultImage().constBits();
        const uchar* first = held.constBits();
        held = QImage();
        filter.setEdgeThreshold(30);
        QCOMPARE(filter.resultImage().constBits(), first);
        filter.setEdgeThreshold(40);
        QCOMPARE(filter.resultImage().constBits(), second);
    }

    // The memory of one picture's stages serves the next one when it fits;
    // the results are the same whether the memory was kept, grown or new,
    // for the first pass and for a change after it.
    void keptMemoryGivesTheSameResults_data()
    {
        QTest::addColumn<QSize>("before");
        QTest::addColumn<bool>("kept");
        QTest::newRow("equal") << QSize(60, 200) << true;
        QTest::newRow("smaller") << QSize(64, 240) << true;
        QTest::newRow("other aspect") << QSize(200, 60) << true;
        QTest::newRow("larger") << QSize(30, 30) << false;
        QTest::newRow("far smaller") << QSize(400, 400) << false;
    }
    void keptMemoryGivesTheSameResults()
    {
        QFETCH(QSize, before);
        QFETCH(bool, kept);
        // Prepared after each result as the window's worker does, so that
        // the change keeps its colour layer in the memory made ready.
        moxelFilter filter;
        filter.setImage(syntheticPhoto(before.width(), before.height(), 5));
        filter.prepareKeptMemory();
        const uchar* stagesBefore = filter.workingBuffers().smoothedImage.data;
        filter.setImage(picture);
        QCOMPARE(filter.workingBuffers().smoothedImage.data == stagesBefore, kept);
        QCOMPARE(filter.resultImage(), fullPass(picture));
        filter.prepareKeptMemory();
        filterParameters changed;
        changed.edgeThreshold = 15;
        filter.update(changed);
        QCOMPARE(filter.resultImage(), fullPass(picture, changed));
    }

    // The colour layer's memory takes the next picture's source, a quantized
    // layer kept there being given up, and the source of the picture before
    // takes its place, so Opens take turns on two buffers. A pass while
    // that memory is lent composes without a layer and leaves the lent
    // buffer as it was; a layer given up for an Open that came to nothing
    // is made again, not read from what the Open wrote there. The results
    // stay exact throughout.
    void nextPictureTakesTheColourMemory_data()
    {
        QTest::addColumn<bool>("quantized");
        QTest::newRow("quantization on") << true;
        QTest::newRow("quantization off") << false;
    }
    void nextPictureTakesTheColourMemory()
    {
        QFETCH(bool, quantized);
        const auto startOf = [](const workingBlock& memory) { return memory.matView(cv::Size(1, 1), CV_8UC1).data; };
        filterParameters values;
        values.toQuantize = quantized;
        filterParameters outlineMoved = values;
        outlineMoved.edgeThreshold += 7;
        moxelFilter filter(values);
        filter.setImage(picture);
        filter.prepareKeptMemory();
        filter.update(outlineMoved);
        const uchar* colourMemory = startOf(filter.lendMemoryForNextPicture());
        const uchar* firstSource = filter.workingBuffers().sourceImage.data;
        QVERIFY(colourMemory);

        const QImage second = syntheticPhoto(60, 200, 7);
        filter.setImage(second);
        QCOMPARE(filter.workingBuffers().sourceImage.data, colourMemory);
        QCOMPARE(filter.resultImage(), fullPass(second, outlineMoved));
        filter.update(values);
        QCOMPARE(filter.resultImage(), fullPass(second, values));
        QCOMPARE(startOf(filter.lendMemoryForNextPicture()), firstSource);
        const QImage third = syntheticPhoto(58, 190, 8);
        filter.setImage(third);
        QCOMPARE(filter.workingBuffers().sourceImage.data, firstSource);
        QCOMPARE(filter.resultImage(), fullPass(third, values));

        cv::Mat lent = sourceBufferOn(filter.lendMemoryForNextPicture(), third.size());
        QCOMPARE(lent.data, colourMemory);
        lent.setTo(cv::Scalar(1, 2, 3));
        const cv::Mat lentBefore = lent.clone();
        filterParameters otherLevels = values;
        otherLevels.toQuantize = true;
        otherLevels.quantizeLevels = 5;
        filter.update(otherLevels);
        QCOMPARE(filter.resultImage(), fullPass(third, otherLevels));
        QCOMPARE(cv::norm(lent, lentBefore, cv::NORM_INF), 0.0);
        QCOMPARE(filter.lendMemoryForNextPicture().capacity(), size_t(0));
        lent.release();
        filter.update(values);
        QCOMPARE(filter.resultImage(), fullPass(third, values));

        lent = sourceBufferOn(filter.lendMemoryForNextPicture(), third.size());
        lent.setTo(cv::Scalar(1, 2, 3));
        lent.release();
        filter.update(outlineMoved);
        QCOMPARE(filter.resultImage(), fullPass(third, outlineMoved));
    }

    // A source buffer laid on a larger block gives the whole block back, so
    // that it still serves a picture as large as the one it was made for
    // when Opens take turns on it.
    void bufferGivesBackItsWholeBlock()
    {
        const workingBlock block(workingBlock::bytesFor(cv::Size(60, 200), CV_8UC3));
        const cv::Mat smaller = sourceBufferOn(block, QSize(58, 190));
        QCOMPARE(workingBlock::under(smaller).capacity(), block.capacity());
        QVERIFY(!block.isFree());
    }

    // Who holds a block is what its leases say, until the last copy of each
    // goes: memory lent to an Open, the buffer laid on it and the block
    // taken back from that buffer share one lease; a result holds its own;
    // a plain copy of the keeper's block holds nothing; a lease let go on
    // another thread frees the memory for this one.
    void blockHolderFollowsLeases()
    {
        const QSize size(20, 10);
        const workingBlock block(workingBlock::bytesFor(cv::Size(workingWidth(size.width()), size.height()), CV_8UC3));
        const workingBlock plainCopy = block;
        QCOMPARE(block.heldBy(), blockHolder::nobody);

        workingBlock lent = block.lentTo(blockHolder::picture);
        QCOMPARE(block.heldBy(), blockHolder::picture);
        cv::Mat buffer = sourceBufferOn(lent, size);
        lent = workingBlock();
        workingBlock takenBack = workingBlock::under(buffer);
        buffer.release();
        QCOMPARE(block.heldBy(), blockHolder::picture);
        QCOMPARE(takenBack.kept().heldBy(), blockHolder::picture);
        std::thread([held = std::exchange(takenBack, workingBlock())]() mutable { held = workingBlock(); }).join();
        QVERIFY(block.isFree());

        QImage result = block.imageView(QSize(8, 8), QImage::Format_RGB888);
        QCOMPARE(plainCopy.heldBy(), blockHolder::result);
        QVERIFY_THROWS_EXCEPTION(std::logic_error, block.lentTo(blockHolder::picture));
        QImage copy = result;
        result = QImage();
        QVERIFY(!block.isFree());
        copy = QImage();
        QVERIFY(block.isFree());
    }

    // A picture given up after it took the stages' memory over (a stopped
    // first pass, a screen image) leaves the shown picture whole: its result
    // unchanged, its next change exact.
    void givenUpPictureLeavesTheShownOneWhole_data()
    {
        QTest::addColumn<QSize>("givenUp");
        QTest::newRow("same size") << QSize(60, 200);
        QTest::newRow("larger") << QSize(90, 210);
    }
    void givenUpPictureLeavesTheShownOneWhole()
    {
        QFETCH(QSize, givenUp);
        moxelFilter filter;
        filter.setImage(picture);
        const QImage shown = filter.resultImage().copy();
        const QImage other = syntheticPhoto(givenUp.width(), givenUp.height(), 9);

        QVERIFY(!filter.setImage(other, stopAfter(bandsPerStage + 2).control()));
        filter.discardWaitingImage();
        QCOMPARE(filter.resultImage(), shown);
        QVERIFY(filter.isComplete());
        filterParameters changed;
        changed.edgeThreshold = 15;
        filter.update(changed);
        QCOMPARE(filter.resultImage(), fullPass(picture, changed));

        filter.setWaitingImage(other);
        QVERIFY(!filter.screenImage(changed, QSize(3, 4)).isNull());
        filter.discardWaitingImage();
        changed.quantizeLevels = 4;
        filter.update(changed);
        QCOMPARE(filter.resultImage(), fullPass(picture, changed));
    }

    // A first pass that starts while the decoder still writes the source:
    // each band waits for its rows, the result is the whole picture's with
    // the traits the decoder finished with; a decoder that gives up part-way
    // stops the pass, and the picture shown before stays whole.
    void firstPassFollowsArrivingRows_data()
    {
        QTest::addColumn<bool>("whole");
        QTest::newRow("decoded whole") << true;
        QTest::newRow("given up") << false;
    }
    void firstPassFollowsArrivingRows()
    {
        QFETCH(bool, whole);
        const QImage earlier = syntheticPhoto(30, 30, 1);
        moxelFilter filter;
        filter.setImage(earlier);
        const QImage shown = filter.resultImage().copy();

        cv::Mat decoded = allocateSourceBuffer(picture.size());
        cv::Mat written = allocateSourceBuffer(picture.size());
        QImage reference = picture;
        filter.setImage(reference);
        filter.workingBuffers().sourceImage.copyTo(decoded);
        filter.setImage(earlier);
        written.setTo(cv::Scalar::all(0));  // what a decoder has not reached yet

        auto rows = std::make_shared<arrivingRows>(picture.height());
        pictureTraits traits;
        traits.dotsPerMeter = QSize(5000, 5000);
        filter.setWaitingImage(written, picture.width(), {}, rows);
        const int givenUpAt = picture.height() / 2;
        std::thread decoder([&] {
            for (int y = 0; y < picture.height(); y += 16) {
                const int end = std::min(y + 16, picture.height());
                if (!whole && end > givenUpAt) {
                    rows->finish(false);
                    return;
                }
                decoded.rowRange(y, end).copyTo(written.rowRange(y, end));
                rows->arrived(end);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            rows->finish(true, traits);
        });
        if (whole) {
            QVERIFY(filter.update(filter.parameters()));
            decoder.join();
            QCOMPARE(filter.resultImage(), fullPass(picture));
            QCOMPARE(filter.resultImage().dotsPerMeterX(), 5000);
        } else {
            QVERIFY_THROWS_EXCEPTION(decodingGaveUp, filter.update(filter.parameters()));
            decoder.join();
            filter.discardWaitingImage();
            QCOMPARE(filter.resultImage(), shown);
            filter.setImage(picture);
            QCOMPARE(filter.resultImage(), fullPass(picture));
        }
    }

    // A newer request stops a pass waiting for rows without waiting for them.
    void passWaitingForRowsStopsWhenAsked()
    {
        moxelFilter filter;
        auto rows = std::make_shared<arrivingRows>(picture.height());
        cv::Mat source = allocateSourceBuffer(picture.size());
        source.setTo(cv::Scalar::all(0));
        filter.setWaitingImage(source, picture.width(), {}, rows);
        rows->arrived(20);
        std::atomic<bool> newer { false };
        std::thread request([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            newer.store(true);
        });
        QVERIFY(!filter.update(filter.parameters(), passControl{[&] { return newer.load(); }, {}}));
        request.join();
        QVERIFY(filter.hasWaitingImage());
    }
};

QTEST_GUILESS_MAIN(tst_stages)
#include "tst_stages.moc"
