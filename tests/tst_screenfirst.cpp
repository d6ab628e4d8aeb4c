// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The screen image made from the canvas's pixels alone is the full result
// as the canvas shows it, bit for bit: for any picture and canvas size,
// every kernel and every combination of stale stages.
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "moxelFilter.h"
#include "screenImage.h"
#include "screenSampling.h"
#include "syntheticPhoto.h"

#include <QtTest>

#include <random>

Q_DECLARE_METATYPE(filterParameters)

namespace {

QString describe(QSize picture, QSize canvas, const filterParameters& p)
{
    return QStringLiteral("%1x%2 on %3x%4, d%5 c%6 t%7 q%8/%9")
        .arg(picture.width()).arg(picture.height()).arg(canvas.width()).arg(canvas.height())
        .arg(p.distSigma).arg(p.colSigma).arg(p.edgeThreshold).arg(p.toQuantize).arg(p.quantizeLevels);
}

filterParameters randomParameters(std::mt19937& random)
{
    filterParameters p;
    p.distSigma = 3 + 2 * int(random() % 12);
    p.colSigma = 1 + 2 * int(random() % 75);
    p.edgeThreshold = 1 + int(random() % 200);
    p.toQuantize = random() % 2;
    p.quantizeLevels = 1 + int(random() % 50);
    return p;
}

// The picture's result sampled for the canvas, and the same pixels made
// from the smoothed pixels the grid needs alone: every other smoothed pixel
// is noise, so a read outside the needed set shows.
void compareOnCanvas(const QImage& picture, const filterParameters& p, QSize canvas)
{
    moxelFilter filter(p);
    filter.setImage(picture);
    const cv::Mat source = filter.workingBuffers().sourceImage;
    const screenGrid grid = sampledGrid(QSize(source.cols, source.rows), canvas);
    const QImage expected = sampledImage(filter.resultImage(), grid);

    cv::Mat smoothed(source.size(), CV_8UC3);
    cv::randu(smoothed, 0, 256);
    const std::vector<std::vector<int>> needed = smoothedPixelsNeeded(source.size(), grid);
    const bilateralSmoother smoother(p.distSigma, p.colSigma, p.colSigma);
    smoother.applyAt(source, smoothed, cv::Range(0, source.rows),
        [&](int y) -> const std::vector<int>& { return needed[size_t(y)]; });
    const QImage actual = screenResult(smoothed, grid, p);
    QVERIFY2(actual == expected, qPrintable(describe(picture.size(), canvas, p) + " with " + smoother.kernelName()));
}

} // namespace

class tst_screenfirst : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { useBilateralKernel({}); }

    // Pixels smoothed apart from their rows are those of the whole rows: in
    // the columns summed tap by tap and in the last width % 32, summed in
    // groups of four (random pixels make the two orders round apart often).
    void pixelsSmoothedAloneAreTheRowsPixels_data() { screenPixelsAreTheResultsPixels_data(); }
    void pixelsSmoothedAloneAreTheRowsPixels()
    {
        QFETCH(QString, kernel);
        QVERIFY(useBilateralKernel(kernel.toStdString()));
        std::mt19937 random(7);
        for (const int width : { 5, 157, 300 }) {
            const QImage noise = randomImage(width, 400, QImage::Format_RGB888, unsigned(width));
            const cv::Mat source(noise.height(), noise.width(), CV_8UC3, const_cast<uchar*>(noise.constBits()),
                size_t(noise.bytesPerLine()));
            for (const int diameter : { 3, 9, 25 }) {
                const bilateralSmoother smoother(diameter, 30, 30);
                cv::Mat whole(source.size(), CV_8UC3), alone(source.size(), CV_8UC3, cv::Scalar::all(0));
                smoother.apply(source, whole, cv::Range(0, source.rows));
                std::vector<std::vector<int>> columns(size_t(source.rows));
                cv::Mat wanted(source.size(), CV_8UC1, cv::Scalar(0));
                for (int y = 0; y < source.rows; ++y)
                    for (int x = 0; x < width; ++x)
                        if (x >= sequentialColumns(width) || random() % 3 == 0) {
                            columns[size_t(y)].push_back(x);
                            wanted.at<uchar>(y, x) = 255;
                        }
                smoother.applyAt(source, alone, cv::Range(0, source.rows),
                    [&](int y) -> const std::vector<int>& { return columns[size_t(y)]; });
                cv::Mat masked(source.size(), CV_8UC3, cv::Scalar::all(0)), aloneMasked = masked.clone();
                whole.copyTo(masked, wanted);
                alone.copyTo(aloneMasked, wanted);
                QVERIFY2(cv::norm(masked, aloneMasked, cv::NORM_INF) == 0,
                    qPrintable(QStringLiteral("width %1, diameter %2").arg(width).arg(diameter)));
            }
        }
        // A centre pixel that comes out otherwise when its taps are summed
        // one by one instead of in groups of four.
        const uchar pixels[] = { 167, 202, 187, 144, 233, 122, 147, 3, 161,
                                 136, 110, 214, 90, 209, 126, 29, 152, 39,
                                 166, 107, 124, 179, 57, 78, 32, 48, 146 };
        const cv::Mat tiny(3, 3, CV_8UC3, const_cast<uchar*>(pixels));
        cv::Mat centre(tiny.size(), CV_8UC3, cv::Scalar::all(0));
        const std::vector<int> middle { 1 }, none;
        bilateralSmoother(3, 149, 149).applyAt(tiny, centre, cv::Range(0, 3),
            [&](int y) -> const std::vector<int>& { return y == 1 ? middle : none; });
        QCOMPARE(centre.at<cv::Vec3b>(1, 1), cv::Vec3b(108, 189, 119));
    }

    // Random pictures (widths that are no multiple of 4 or of 32, where the
    // kernels sum the last columns in another order), random canvases from
    // 1 x 1 up, far from the picture's aspect, larger and smaller than it.
    void screenPixelsAreTheResultsPixels_data()
    {
        QTest::addColumn<QString>("kernel");
        for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
            QTest::newRow(kernel->name) << QString::fromLatin1(kernel->name);
    }
    void screenPixelsAreTheResultsPixels()
    {
        QFETCH(QString, kernel);
        QVERIFY(useBilateralKernel(kernel.toStdString()));
        std::mt19937 random(20261215);
        for (int round = 0; round < 24; ++round) {
            const int width = 1 + int(random() % 150), height = 1 + int(random() % 90);
            const QSize canvas(1 + int(random() % (round % 3 == 0 ? 2000 : 120)),
                1 + int(random() % (round % 4 == 0 ? 1500 : 70)));
            compareOnCanvas(syntheticPhoto(width, height, unsigned(round)), randomParameters(random), canvas);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Through the filter: after a change of the smoothing, the screen image
    // equals the full result that follows, as the canvas shows it.
    void screenImageFollowedByTheFullPass_data()
    {
        QTest::addColumn<filterParameters>("change");
        // A canvas of 30 x 19 pixels, and one of 22 x 14 (logical) pixels at
        // 150 % and 200 % display scaling, where it samples the picture at
        // 33 x 21 and 44 x 28.
        QTest::addColumn<QSize>("logical");
        QTest::addColumn<qreal>("scale");
        filterParameters distance;
        distance.distSigma = 25;
        filterParameters colour;
        colour.colSigma = 3;
        filterParameters every = colour;
        every.edgeThreshold = 20;
        every.toQuantize = false;
        for (const qreal scale : {1.0, 1.5, 2.0}) {
            const QSize logical = scale == 1.0 ? QSize(30, 19) : QSize(22, 14);
            QTest::addRow("distance sigma, %g", scale) << distance << logical << scale;
            QTest::addRow("colour sigma, tiny weights, %g", scale) << colour << logical << scale;
            QTest::addRow("every stage, %g", scale) << every << logical << scale;
        }
    }
    void screenImageFollowedByTheFullPass()
    {
        QFETCH(filterParameters, change);
        QFETCH(QSize, logical);
        QFETCH(qreal, scale);
        moxelFilter filter;
        filter.setImage(syntheticPhoto(638, 410, 7));
        const QSize canvas = devicePixelSize(logical, scale);
        const QImage screen = filter.screenImage(change, canvas);
        QVERIFY(!screen.isNull());
        QCOMPARE(screen.size(), canvas);
        // The picture on screen and the values stay until the pass has run.
        QCOMPARE(filter.resultParameters(), filterParameters());
        QVERIFY(filter.update(change));
        QVERIFY(screen == sampledImage(filter.resultImage(), sampledGrid(filter.resultImage().size(), canvas)));
    }

    // A stopped screen image leaves the smoothed stage stale, never half
    // new: the next pass smooths the whole picture again.
    void stoppedScreenImageLeavesTheFilterWhole()
    {
        moxelFilter filter;
        const QImage picture = syntheticPhoto(600, 400, 3);
        filter.setImage(picture);
        filterParameters change;
        change.distSigma = 15;
        int bands = 0;
        const passControl stopSoon { [&] { return ++bands > 2; }, {} };
        QVERIFY(filter.screenImage(change, QSize(30, 20), stopSoon).isNull());
        QVERIFY(bands > 2);
        QCOMPARE(filter.resultParameters(), filterParameters());
        QVERIFY(filter.update(change));
        moxelFilter fresh(change);
        fresh.setImage(picture);
        QVERIFY(filter.resultImage() == fresh.resultImage());
    }

    // A screen image overwrites the smoothed stage, not the result: going
    // back to the values of the result shown (a slider dragged and back)
    // needs no pass, and a later change still computes from fresh stages.
    void screenImageLeavesTheResultShownCurrent()
    {
        moxelFilter filter;
        const QImage picture = syntheticPhoto(600, 400, 3);
        filter.setImage(picture);
        const QImage shown = filter.resultImage();
        const quint64 results = filter.resultNumber();
        filterParameters dragged;
        dragged.distSigma = 15;
        QVERIFY(!filter.screenImage(dragged, QSize(30, 20)).isNull());

        int bands = 0;
        const passControl counting { [&] { ++bands; return false; }, {} };
        QVERIFY(filter.update(filterParameters(), counting));
        QCOMPARE(bands, 0);
        QCOMPARE(filter.resultNumber(), results);
        QVERIFY(filter.resultImage() == shown);

        filterParameters threshold;
        threshold.edgeThreshold = 40;
        QVERIFY(filter.update(threshold));
        moxelFilter fresh(threshold);
        fresh.setImage(picture);
        QVERIFY(filter.resultImage() == fresh.resultImage());
    }

    // Nothing to show, or nothing gained: a result already complete; a
    // change after the smoothing; a canvas as large as the picture
    // needs every smoothed pixel, and the full pass shows it as soon.
    void noScreenImageWhereItGainsNothing()
    {
        moxelFilter filter;
        filterParameters change;
        change.distSigma = 5;
        QVERIFY(filter.screenImage(change, QSize(40, 30)).isNull());
        filter.setImage(syntheticPhoto(300, 200, 1));
        QVERIFY(filter.screenImage(filterParameters(), QSize(6, 4)).isNull());  // the result is it
        filterParameters outlineOnly;
        outlineOnly.edgeThreshold = 20;
        QVERIFY(filter.screenImage(outlineOnly, QSize(6, 4)).isNull());  // the full pass is as quick
        QVERIFY(filter.screenImage(change, QSize(0, 30)).isNull());
        QVERIFY(filter.screenImage(change, QSize(300, 200)).isNull());
        QVERIFY(filter.screenImage(change, QSize(60, 40)).isNull());
        QVERIFY(!filter.screenImage(change, QSize(6, 4)).isNull());
    }
};

QTEST_GUILESS_MAIN(tst_screenfirst)
#include "tst_screenfirst.moc"
