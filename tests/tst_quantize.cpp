// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quantize.h"
#include "referenceFilter.h"

#include <QtTest>
#include <opencv2/imgproc.hpp>

// Lets QVariant hold a pixel, which addColumn and QFETCH need. It has to stand at global scope,
// ahead of the first use.
Q_DECLARE_METATYPE(cv::Vec3b)

namespace {
// Runs one pixel through the whole of quantize as a 1 x 1 picture. Channels are in OpenCV's order:
// blue, green, red.
cv::Vec3b quantizeOne(cv::Vec3b pixel, int levels)
{
    cv::Mat source(1, 1, CV_8UC3, cv::Scalar(pixel[0], pixel[1], pixel[2])), destination;
    quantize(source, levels, destination);
    return destination.at<cv::Vec3b>(0, 0);
}
} // namespace

class tst_quantize : public QObject {
    Q_OBJECT

private slots:
    // Each expected channel is the source channel times the factor, rounded and held to 255. For
    // the colour row, 40, 90 and 200 times 0.9087669 give 36.35, 81.79 and 181.75, so 36, 82 and
    // 182. Red at 50 levels gives 256.75 and is clamped. The pixel (4, 0, 0) has a grey of about
    // 0.46, which rounds to 0, and so does its factor.
    void workedExamples_data()
    {
        QTest::addColumn<cv::Vec3b>("source");
        QTest::addColumn<int>("levels");
        QTest::addColumn<float>("factor");
        QTest::addColumn<cv::Vec3b>("expected");
        QTest::newRow("grey 100, L 12") << cv::Vec3b(100, 100, 100) << 12 << 0.8507089f << cv::Vec3b(85, 85, 85);
        QTest::newRow("colour, L 12") << cv::Vec3b(40, 90, 200) << 12 << 0.9087669f << cv::Vec3b(36, 82, 182);
        QTest::newRow("pure red, L 12") << cv::Vec3b(0, 0, 255) << 12 << 0.8397366f << cv::Vec3b(0, 0, 214);
        QTest::newRow("white, L 12") << cv::Vec3b(255, 255, 255) << 12 << 1.0003269f << cv::Vec3b(255, 255, 255);
        QTest::newRow("grey 250, L 2") << cv::Vec3b(250, 250, 250) << 2 << 0.5110220f << cv::Vec3b(128, 128, 128);
        QTest::newRow("red clamped, L 50") << cv::Vec3b(0, 0, 255) << 50 << 1.0068439f << cv::Vec3b(0, 0, 255);
        QTest::newRow("grey below step, L 12") << cv::Vec3b(4, 0, 0) << 12 << 0.0f << cv::Vec3b(0, 0, 0);
        QTest::newRow("everything below white, L 1") << cv::Vec3b(100, 100, 100) << 1 << 0.0f << cv::Vec3b(0, 0, 0);
    }
    void workedExamples()
    {
        QFETCH(cv::Vec3b, source);
        QFETCH(int, levels);
        QFETCH(float, factor);
        QFETCH(cv::Vec3b, expected);
        cv::Mat pixel(1, 1, CV_8UC3, cv::Scalar(source[0], source[1], source[2])), grey;
        cv::cvtColor(pixel, grey, cv::COLOR_BGR2GRAY);
        // QCOMPARE lets floats differ by about one part in 100000, but a factor expected to be 0
        // must be exactly 0.
        QCOMPARE(quantizeFactor(grey.at<uchar>(0, 0), levels), factor);
        QCOMPARE(quantizeOne(source, levels), expected);
    }

    // Every level count and every grey value against the formula, through
    // grey pixels and through a spread of coloured ones.
    void matchesFormulaForAllLevels()
    {
        cv::Mat colours(64, 256, CV_8UC3);
        cv::RNG(7).fill(colours, cv::RNG::UNIFORM, 0, 256);
        // Row 0 becomes a ramp holding each grey from 0 to 255 once; the other 63 rows keep their
        // random colours, the same on each run.
        for (int v = 0; v < 256; ++v)
            colours.at<cv::Vec3b>(0, v) = cv::Vec3b(uchar(v), uchar(v), uchar(v));
        cv::Mat grey;
        // The grey does not depend on the level count, so one conversion serves all 50 rounds.
        cv::cvtColor(colours, grey, cv::COLOR_BGR2GRAY);
        for (int levels = 1; levels <= 50; ++levels) {
            cv::Mat out;
            quantize(colours, levels, out);
            for (int y = 0; y < colours.rows; ++y)
                for (int x = 0; x < colours.cols; ++x) {
                    const cv::Vec3b expected = referenceQuantizePixel(colours.at<cv::Vec3b>(y, x), grey.at<uchar>(y, x), levels);
                    if (out.at<cv::Vec3b>(y, x) != expected)
                        QFAIL(qPrintable(QStringLiteral("L %1 at (%2, %3)").arg(levels).arg(x).arg(y)));
                }
        }
    }

    void oneLevelKeepsOnlyWhite()
    {
        QCOMPARE(quantizeOne(cv::Vec3b(255, 255, 255), 1), cv::Vec3b(255, 255, 255));
        QCOMPARE(quantizeOne(cv::Vec3b(254, 254, 254), 1), cv::Vec3b(0, 0, 0));
    }

    // One value on either side of each boundary: 126 and 127, then 253 and 254. Two levels give
    // three outputs, 0, 128 and 255, because black comes on top of the levels.
    void twoLevelsGiveThreeBands()
    {
        QCOMPARE(quantizeOne(cv::Vec3b(126, 126, 126), 2), cv::Vec3b(0, 0, 0));
        QCOMPARE(quantizeOne(cv::Vec3b(127, 127, 127), 2)[0], uchar(128));
        QCOMPARE(quantizeOne(cv::Vec3b(253, 253, 253), 2)[0], uchar(128));
        QCOMPARE(quantizeOne(cv::Vec3b(254, 254, 254), 2)[0], uchar(255));
    }

    void greyStaysGreyAndRepeatsExactly()
    {
        cv::Mat grey(16, 16, CV_8UC3);
        // Lays the 256 greys out row by row: 37 goes to row 2, column 5.
        for (int i = 0; i < 256; ++i)
            grey.at<cv::Vec3b>(i / 16, i % 16) = cv::Vec3b(uchar(i), uchar(i), uchar(i));
        cv::Mat first, second;
        quantize(grey, 12, first);
        quantize(grey, 12, second);
        // The infinity norm is the largest difference in any channel, so 0 means the two results
        // are identical.
        QCOMPARE(cv::norm(first, second, cv::NORM_INF), 0.0);
        for (int i = 0; i < 256; ++i) {
            const cv::Vec3b p = first.at<cv::Vec3b>(i / 16, i % 16);
            QVERIFY(p[0] == p[1] && p[1] == p[2]);
        }
    }
};

// No application object is made: these tests use neither widgets nor an event loop.
QTEST_APPLESS_MAIN(tst_quantize)
#include "tst_quantize.moc"
