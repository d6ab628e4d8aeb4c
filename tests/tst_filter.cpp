// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "edgeStrength.h"
#include "moxelFilter.h"
#include "referenceFilter.h"
#include "syntheticPhoto.h"

#include <QTemporaryDir>
#include <QtTest>

// Checks the filter's results pixel for pixel against a plain reference filter, then pins down the
// rules of its settings, its working width and its saving. A typical case makes a synthetic
// picture, passes it through filtered() and compares the result image or the working buffers with
// what is expected. Qt Test runs each method once, or once per row of the table filled by the
// method of the same name ending in _data. Every test builds its own filters, so no test depends
// on another having run. The declaration below lets filterParameters be stored in those tables.
Q_DECLARE_METATYPE(filterParameters)

namespace {

// The values fill the struct by position, so the order here must follow its fields. Swapping two
// of the ints would still compile and quietly test other settings.
filterParameters withParameters(int dist, int col, int threshold, bool quantize, int levels)
{
    return filterParameters{dist, col, threshold, quantize, levels};
}

// The parameters are in place before the picture arrives, so setImage already filters with them
// and no setter is involved. Tests of the setters change the returned filter afterwards.
moxelFilter filtered(const QImage& picture, const filterParameters& p)
{
    moxelFilter filter(p);
    filter.setImage(picture);
    return filter;
}

} // namespace

class tst_filter : public QObject {
    Q_OBJECT

private slots:
    // The fast passes against the plain step-by-step filter, pixel for pixel,
    // border included: edge strengths, colour layer and result.
    void matchesReference_data()
    {
        // QFETCH finds a column by this name and needs the same type, so both must change together
        // with the test below.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<filterParameters>("parameters");
        const filterParameters defaults;
        QTest::newRow("1 MP photo, defaults") << QSize(1000, 1000) << defaults;
        QTest::newRow("1 MP photo, no quantization, low threshold") << QSize(1000, 1000) << withParameters(9, 31, 5, false, 12);
        // 301 columns are not a multiple of eight, so this row also compares the columns added to
        // reach the working width.
        QTest::newRow("wide window, two levels") << QSize(301, 203) << withParameters(25, 149, 120, true, 2);
        QTest::newRow("small window, 50 levels") << QSize(258, 97) << withParameters(3, 1, 1, true, 50);
        // The tiny pictures are smaller than the filter window, so nearly all of their result
        // comes from border handling.
        QTest::newRow("1 x 1") << QSize(1, 1) << defaults;
        QTest::newRow("5 x 3") << QSize(5, 3) << withParameters(3, 61, 1, true, 12);
        QTest::newRow("2 x 9") << QSize(2, 9) << withParameters(5, 61, 1, false, 12);
        QTest::newRow("7 x 1") << QSize(7, 1) << withParameters(5, 61, 1, true, 7);
    }
    void matchesReference()
    {
        QFETCH(QSize, size);
        QFETCH(filterParameters, parameters);
        const QImage picture = syntheticPhoto(size.width(), size.height(), 11);
        const moxelFilter filter = filtered(picture, parameters);
        const referenceResult expected = referenceFilter(picture, parameters);

        const auto& b = filter.workingBuffers();
        cv::Mat edges;
        // The fast pass keeps strengths as integers multiplied by edgeScale, the reference as
        // plain floats. Dividing by the scale makes the two comparable.
        b.edgeMax.convertTo(edges, CV_32F, 1.0 / edgeScale);
        // NORM_INF is the largest difference of any element, so 0.0 demands that all are equal,
        // with no tolerance.
        QCOMPARE(cv::norm(edges, expected.edgeMax, cv::NORM_INF), 0.0);
        QCOMPARE(cv::norm(b.colorImage, expected.colorImage, cv::NORM_INF), 0.0);
        // Compared before the pixels, so that a wrong size is reported with its numbers and not
        // just as unequal images.
        QCOMPARE(filter.resultImage().size(), expected.resultImage.size());
        QVERIFY(filter.resultImage() == expected.resultImage);
    }

    // The filter works at the working width; the result shown and saved is
    // the picture's own columns of it, so it lays over the photo.
    void pictureIsFilteredAtWorkingWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        // Widths go up to the next multiple of eight, and a width that is one already stays. The
        // height is never changed.
        QTest::newRow("5 -> 8") << 5 << 8;
        QTest::newRow("6 -> 8") << 6 << 8;
        QTest::newRow("7 -> 8") << 7 << 8;
        QTest::newRow("8 stays") << 8 << 8;
    }
    void pictureIsFilteredAtWorkingWidth()
    {
        QFETCH(int, width);
        QFETCH(int, expected);
        const moxelFilter filter = filtered(syntheticPhoto(width, 6, 3), filterParameters{});
        QCOMPARE(filter.resultImage().size(), QSize(width, 6));
        QCOMPARE(filter.pictureSize(), QSize(width, 6));
        QCOMPARE(filter.workingSize(), cv::Size(expected, 6));
        QCOMPARE(filter.workingBuffers().resultImage.size(), QSize(expected, 6));
        QVERIFY(filter.resultImage() == filter.workingBuffers().resultImage.copy(0, 0, width, 6));
        // The added columns repeat the last one before filtering.
        const cv::Mat source = filter.workingBuffers().sourceImage;
        // At width 5, columns 5, 6 and 7 are each compared with column 4. At width 8 nothing was
        // added and the loop does not run.
        for (int x = width; x < expected; ++x)
            QCOMPARE(cv::norm(source.col(x), source.col(width - 1), cv::NORM_INF), 0.0);
    }

    // Without any difference between neighbours the strength is zero everywhere, so even the
    // lowest threshold, 1, must leave the mask empty. The width of 37 brings in added columns,
    // which must not create an edge either.
    void uniformPictureHasNoOutline()
    {
        QImage flat(37, 21, QImage::Format_RGB32);
        flat.fill(qRgb(200, 100, 50));
        moxelFilter filter = filtered(flat, filterParameters{});
        for (int threshold : {1, 80, 500}) {
            filter.setEdgeThreshold(threshold);
            QCOMPARE(cv::countNonZero(filter.workingBuffers().edgeMask), 0);
        }
    }

    // A strength equal to the threshold is not outline; any excess is.
    void thresholdIsStrict()
    {
        moxelFilter filter = filtered(syntheticPhoto(200, 150, 5), withParameters(9, 31, 80, false, 12));
        const cv::Mat edges = filter.workingBuffers().edgeMax;
        // A negative x means that no suitable pixel has been found yet. The outer loop tests it
        // too, because the break leaves only the inner one.
        cv::Point at(-1, -1);
        for (int y = 3; y < edges.rows - 3 && at.x < 0; ++y)
            for (int x = 3; x < edges.cols - 3; ++x) {
                const int v = edges.at<uint16_t>(y, x);
                // The threshold is a whole number, so only a strength that is an exact multiple of
                // edgeScale can equal it. At least 2 keeps strength - 1 at 1 or more, and at most
                // 500 stays within the range of thresholds used in these tests.
                if (v % edgeScale == 0 && v / edgeScale >= 2 && v / edgeScale <= 500) {
                    at = cv::Point(x, y);
                    break;
                }
            }
        // Without such a pixel the test must fail here, not go on with an invalid position.
        QVERIFY(at.x >= 0);
        const int strength = edges.at<uint16_t>(at) / edgeScale;
        filter.setEdgeThreshold(strength);
        QCOMPARE(filter.workingBuffers().edgeMask.at<uchar>(at), uchar(0));
        // The colour layer is stored as BGR, so channel 2 is red and moves to the top of the
        // colour bits, below an opaque alpha. BGR 50, 100, 200 becomes 0xffc86432.
        QCOMPARE(filter.resultImage().pixel(at.x, at.y), filter.workingBuffers().colorImage.at<cv::Vec3b>(at)[2] << 16
                 | filter.workingBuffers().colorImage.at<cv::Vec3b>(at)[1] << 8
                 | filter.workingBuffers().colorImage.at<cv::Vec3b>(at)[0] | 0xff000000u);
        // One step lower, the same pixel exceeds the threshold by exactly one and must turn into
        // outline.
        filter.setEdgeThreshold(strength - 1);
        QVERIFY(filter.workingBuffers().edgeMask.at<uchar>(at) != 0);
        QCOMPARE(filter.resultImage().pixel(at.x, at.y), qRgb(0, 0, 0));
    }

    void outlineIsPureBlack()
    {
        // 120 is a multiple of eight, so the mask is as wide as the result and every x of the mask
        // is a valid pixel of the image.
        const moxelFilter filter = filtered(syntheticPhoto(120, 90, 8), withParameters(9, 31, 20, false, 12));
        const cv::Mat mask = filter.workingBuffers().edgeMask;
        // An empty mask would let the loop below pass without checking a single pixel.
        QVERIFY(cv::countNonZero(mask) > 0);
        for (int y = 0; y < mask.rows; ++y)
            for (int x = 0; x < mask.cols; ++x)
                if (mask.at<uchar>(y, x))
                    QCOMPARE(filter.resultImage().pixel(x, y), qRgb(0, 0, 0));
    }

    void thresholdChangeKeepsColourLayer()
    {
        moxelFilter filter = filtered(syntheticPhoto(160, 120, 9), filterParameters{});
        // Assigning a cv::Mat shares its pixels. Without clone() the layer could end up being
        // compared with itself.
        const cv::Mat before = filter.workingBuffers().colorImage.clone();
        filter.setEdgeThreshold(7);
        QCOMPARE(cv::norm(filter.workingBuffers().colorImage, before, cv::NORM_INF), 0.0);
    }

    void uncheckingThenCheckingRestoresPicture()
    {
        moxelFilter filter = filtered(syntheticPhoto(160, 120, 10), filterParameters{});
        const QImage quantized = filter.resultImage().copy();
        const cv::Mat mask = filter.workingBuffers().edgeMask.clone();
        filter.setToQuantize(false);
        // With quantization off, the colour layer is the smoothed picture unchanged.
        QCOMPARE(cv::norm(filter.workingBuffers().colorImage, filter.workingBuffers().smoothedImage, cv::NORM_INF), 0.0);
        // The outline does not depend on quantization, so the mask must survive the switch.
        QCOMPARE(cv::norm(filter.workingBuffers().edgeMask, mask, cv::NORM_INF), 0.0);
        filter.setToQuantize(true);
        QVERIFY(filter.resultImage() == quantized);
    }

    void levelChangeWithoutQuantizationChangesNothing()
    {
        moxelFilter filter = filtered(syntheticPhoto(160, 120, 12), withParameters(9, 31, 80, false, 12));
        const QImage before = filter.resultImage().copy();
        filter.setQuantizeLevels(3);
        QVERIFY(filter.resultImage() == before);
        // The level has no effect on the picture now, but it must still be recorded.
        QCOMPARE(filter.parameters().quantizeLevels, 3);
    }

    // Whatever order the controls move in, the result is the full pass's.
    void randomSlotSequencesEqualAFullPass()
    {
        const QImage picture = syntheticPhoto(64, 48, 13);
        moxelFilter filter;
        filter.setImage(picture);
        // A fixed seed repeats the same sequence on every run, so a failing step can be
        // reproduced.
        QRandomGenerator random(2024);
        for (int step = 0; step < 60; ++step) {
            // The upper bound of bounded() is excluded: thresholds run from 1 to 500, levels from
            // 1 to 50. The sigma draws include even values and zero, which the setters refuse.
            switch (random.bounded(5)) {
            case 0: filter.setEdgeThreshold(random.bounded(1, 501)); break;
            case 1: filter.setToQuantize(random.bounded(2) == 1); break;
            case 2: filter.setQuantizeLevels(random.bounded(1, 51)); break;
            case 3: filter.setDistSigma(random.bounded(3, 26)); break;
            case 4: filter.setColSigma(random.bounded(0, 151)); break;
            }
            // Checked at steps 5, 11 and so on up to 59, so several changes pile up between two
            // checks. The fresh filter takes the parameters actually in force, so refused values
            // do not disturb the comparison.
            if (step % 6 == 5)
                QVERIFY2(filter.resultImage() == filtered(picture, filter.parameters()).resultImage(),
                         qPrintable(QStringLiteral("step %1").arg(step)));
        }
    }

    void sigmasTakeOnlyPositiveOddValues_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("odd") << 11 << true;
        QTest::newRow("one") << 1 << true;
        QTest::newRow("even") << 10 << false;
        QTest::newRow("zero") << 0 << false;
        // -3 is odd as well, so a test for oddness alone would not be enough to refuse it.
        QTest::newRow("negative odd") << -3 << false;
        QTest::newRow("negative even") << -4 << false;
    }
    void sigmasTakeOnlyPositiveOddValues()
    {
        QFETCH(int, value);
        QFETCH(bool, accepted);
        moxelFilter filter;
        QCOMPARE(filter.setDistSigma(value), accepted);
        QCOMPARE(filter.setColSigma(value), accepted);
        // A refused value leaves the default in place, 9 here and 30 for the colour sigma. That 30
        // is itself even, so setColSigma could not bring it back once changed.
        QCOMPARE(filter.parameters().distSigma, accepted ? value : 9);
        QCOMPARE(filter.parameters().colSigma, accepted ? value : 30);
    }

    void valuesSetBeforeAPictureAreUsedByItsFirstPass()
    {
        const filterParameters chosen = withParameters(5, 41, 12, false, 4);
        moxelFilter filter;
        filter.setDistSigma(chosen.distSigma);
        filter.setColSigma(chosen.colSigma);
        filter.setEdgeThreshold(chosen.edgeThreshold);
        filter.setToQuantize(chosen.toQuantize);
        filter.setQuantizeLevels(chosen.quantizeLevels);
        filter.setImage(syntheticPhoto(40, 30, 14));
        QCOMPARE(filter.parameters(), chosen);
        // The picture is made a second time from the same arguments, which relies on
        // syntheticPhoto returning the same pixels each time.
        QVERIFY(filter.resultImage() == referenceFilter(syntheticPhoto(40, 30, 14), chosen).resultImage);
    }

    // Setters called without a picture only store their value: the result stays null and nothing
    // is computed.
    void nothingIsFilteredWithoutAPicture()
    {
        moxelFilter filter;
        filter.setEdgeThreshold(3);
        filter.setToQuantize(false);
        QVERIFY(!filter.hasImage());
        QVERIFY(filter.resultImage().isNull());
        QCOMPARE(filter.parameters().edgeThreshold, 3);
    }

    void secondPictureReplacesTheFirst()
    {
        moxelFilter filter = filtered(syntheticPhoto(40, 30, 1), filterParameters{});
        // Narrower but taller than the first picture, so buffers kept at the old size would not
        // fit. The width of 13 becomes 16.
        filter.setImage(syntheticPhoto(13, 50, 2));
        QCOMPARE(filter.workingSize(), cv::Size(16, 50));
        QVERIFY(filter.resultImage() == referenceFilter(syntheticPhoto(13, 50, 2), filterParameters{}).resultImage);
    }

    // Transparent pixels are filtered as the white they show on a page, not
    // as the colour the file happens to store under them.
    void transparentPixelsAreFilteredAsWhite()
    {
        // ARGB32 keeps the stored colour even at alpha 0, whereas a premultiplied format would
        // lose it and the test would prove nothing.
        QImage transparent(8, 8, QImage::Format_ARGB32);
        transparent.fill(qRgba(90, 160, 30, 0));
        QImage white(8, 8, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(filtered(transparent, filterParameters{}).resultImage() == filtered(white, filterParameters{}).resultImage());
    }

    // Saving: which format a name gets is tested with the writer
    // (tst_desktop); here, that nothing is written without a picture and
    // that failures are reported.
    void saveWithoutPictureWritesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(!moxelFilter().saveImage(dir.filePath("none.png")));
        QVERIFY(!QFile::exists(dir.filePath("none.png")));
    }

    void failedSaveIsReportedAndKeepsExistingFile()
    {
        QTemporaryDir dir;
        const moxelFilter filter = filtered(syntheticPhoto(8, 8, 3), filterParameters{});
        // Saving does not create missing folders, it returns false.
        QVERIFY(!filter.saveImage(dir.filePath("missing/folder/out.png")));
        // A directory in the way of the file: nothing can be written there.
        QVERIFY(QDir(dir.path()).mkdir("taken.png"));
        QVERIFY(!filter.saveImage(dir.filePath("taken.png")));
        QVERIFY(QFileInfo(dir.filePath("taken.png")).isDir());
    }

    // The saved picture is as large as the photo, so that it lays over it;
    // its pixels are the first columns of the result at the working width,
    // which is the photo widened by repeating its last column, filtered.
    void savedPictureHasThePhotosSize_data()
    {
        QTest::addColumn<QString>("suffix");
        // Both formats are lossless, so the file read back can be compared exactly.
        QTest::newRow("PNG") << QStringLiteral("png");
        QTest::newRow("BMP") << QStringLiteral("bmp");
    }
    void savedPictureHasThePhotosSize()
    {
        QFETCH(QString, suffix);
        const QImage photo = syntheticPhoto(5, 3, 4);
        const filterParameters p = withParameters(3, 61, 1, true, 12);
        const moxelFilter filter = filtered(photo, p);
        QTemporaryDir dir;
        const QString path = dir.filePath("saved." + suffix);
        QVERIFY(filter.saveImage(path));
        // Comparing two QImages also compares their formats, so the loaded file is first brought
        // to the format of the result.
        const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(saved.size(), QSize(5, 3));

        // Widened by hand: min(x, 4) gives columns 5 to 7 the colour of column 4. At 8 columns the
        // filter has nothing left to add.
        QImage widened(8, 3, QImage::Format_RGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x)
                widened.setPixel(x, y, photo.pixel(std::min(x, 4), y));
        const QImage wide = filtered(widened, p).resultImage();
        QCOMPARE(wide.size(), QSize(8, 3));
        // The first comparison checks the file against the picture widened by hand, the next one
        // against the filter's own buffer.
        QVERIFY(saved == wide.copy(0, 0, 5, 3));
        QVERIFY(saved == filter.workingBuffers().resultImage.copy(0, 0, 5, 3));
    }
};

// Only images in memory and files are used, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_filter)
#include "tst_filter.moc"
