// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "imageBridge.h"

#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <tuple>

// Checks how pixels pass between QImage and cv::Mat, on small pictures built in memory. Towards
// OpenCV, qImageToIpl brings the caller's image itself to RGB32, lays transparency on white and
// returns a header over that image's own pixels, so the image has to outlive the header. Widths
// are covered by workingWidth, which rounds to a multiple of four, and padImage, which appends
// copies of the last column. On the way back iplToQImage yields an RGB888 image that no longer
// depends on the matrix. The tests share no state, so their order does not matter.
class tst_bridge : public QObject {
    Q_OBJECT

private slots:
    void workingWidthRoundsUpToFour_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("expected");
        QTest::newRow("1") << 1 << 4;
        QTest::newRow("4 stays") << 4 << 4;
        QTest::newRow("5") << 5 << 8;
        QTest::newRow("6") << 6 << 8;
        QTest::newRow("7") << 7 << 8;
        // Rounding 2147483647 up would give 2^31, which an int cannot hold, so the largest
        // multiple of four that fits, 2147483644, is expected instead.
        QTest::newRow("4000 stays") << 4000 << 4000;
        // What BMP and ICO headers may claim, asked before the size is refused.
        QTest::newRow("2^31 - 1") << std::numeric_limits<int>::max() << std::numeric_limits<int>::max() / 4 * 4;
    }
    void workingWidthRoundsUpToFour()
    {
        QFETCH(int, width);
        QFETCH(int, expected);
        QCOMPARE(workingWidth(width), expected);
    }

    void headerSharesPixelsInBgraOrder()
    {
        // Three bytes per pixel cannot be shared as CV_8UC4, so this start format forces a
        // conversion, which has to show in the caller's image.
        QImage image(3, 2, QImage::Format_RGB888);
        image.fill(qRgb(30, 20, 10));
        const cv::Mat header = qImageToIpl(image);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(header.type(), CV_8UC4);
        QCOMPARE(header.data, image.constBits());
        // OpenCV takes row before column: this is x 2, y 1, the last pixel, which a wrong row
        // stride would miss.
        const cv::Vec4b pixel = header.at<cv::Vec4b>(1, 2);
        QCOMPARE(pixel[0], uchar(10));
        QCOMPARE(pixel[1], uchar(20));
        QCOMPARE(pixel[2], uchar(30));
    }

    // A 5 x 3 picture: alpha 0, 64, 128, 192, 255 from left to right, over
    // black, a red-orange and white stored under it.
    static QImage translucentFixture()
    {
        // This helper and the next return a value, so Qt Test does not run them as tests although
        // they stand among the slots.
        const QRgb colours[] = {qRgb(0, 0, 0), qRgb(200, 40, 10), qRgb(255, 255, 255)};
        QImage picture(5, 3, QImage::Format_ARGB32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                picture.setPixel(x, y, (colours[y] & 0x00ffffffu) | uint(std::min(255, 64 * x)) << 24);
        return picture;
    }

    // Laid over white: a channel c of alpha a shows as c * a / 255 + 255 - a.
    static QImage expectedOnWhite(const QImage& nonPremultiplied)
    {
        QImage expected(nonPremultiplied.size(), QImage::Format_RGB32);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const QRgb p = nonPremultiplied.pixel(x, y);
                const int a = qAlpha(p);
                // Adding 127 rounds the division to nearest: c = 200 at a = 128 gives 25727 / 255
                // = 100, plus 127 of white, 227. Alpha 0 gives 255 whatever colour is stored.
                const auto over = [a](int c) { return (c * a + 127) / 255 + 255 - a; };
                expected.setPixel(x, y, qRgb(over(qRed(p)), over(qGreen(p)), over(qBlue(p))));
            }
        return expected;
    }

    void transparencyIsLaidOnWhite_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QImage>("expected");
        QTest::addColumn<int>("tolerance");
        const QImage fixture = translucentFixture();
        const QImage expected = expectedOnWhite(fixture);
        // Premultiplied formats lose the colour under alpha 0, yet the expected picture still
        // holds, as such pixels become plain white. Only the 16-bit format may be off by one, its
        // rounding being done at another depth.
        for (const auto& [name, format, tolerance] : {
                 std::tuple{"ARGB32", QImage::Format_ARGB32, 0},
                 std::tuple{"ARGB32 premultiplied", QImage::Format_ARGB32_Premultiplied, 0},
                 std::tuple{"RGBA8888", QImage::Format_RGBA8888, 0},
                 std::tuple{"RGBA8888 premultiplied", QImage::Format_RGBA8888_Premultiplied, 0},
                 std::tuple{"RGBA64 (16-bit PNG)", QImage::Format_RGBA64, 1},
             })
            QTest::newRow(name) << fixture.convertToFormat(format) << expected << tolerance;

        // A GIF or palette PNG: one colour of the table is transparent, and
        // black is what it stores.
        QImage indexed(5, 3, QImage::Format_Indexed8);
        // The table has to be set before the pixels, because setPixel refuses an index outside it.
        // Entry 2, half transparent blue, should come out as (127, 127, 255).
        indexed.setColorTable({qRgba(0, 0, 0, 0), qRgb(200, 40, 10), qRgba(0, 0, 255, 128)});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                indexed.setPixel(x, y, uint((x + y) % 3));
        QTest::newRow("indexed, transparent colour") << indexed << expectedOnWhite(indexed) << 0;

        // fill detaches from the fixture and keeps ARGB32, so there is an alpha channel but
        // nothing to blend: at alpha 255 each colour stays as it is.
        QImage opaque = fixture;
        opaque.fill(qRgba(10, 20, 30, 255));
        QTest::newRow("alpha channel, all opaque") << opaque << expectedOnWhite(opaque) << 0;
    }
    void transparencyIsLaidOnWhite()
    {
        QFETCH(QImage, picture);
        QFETCH(QImage, expected);
        QFETCH(int, tolerance);
        const cv::Mat header = qImageToIpl(picture);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        QCOMPARE(header.data, picture.constBits());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                const cv::Vec4b got = header.at<cv::Vec4b>(y, x);
                const QRgb want = expected.pixel(x, y);
                // The header holds B, G, R while QRgb is read by name, hence the crossed indices;
                // the largest of the three channel errors counts, and the fourth byte is not
                // compared.
                const int difference = std::max({std::abs(got[0] - qBlue(want)), std::abs(got[1] - qGreen(want)),
                                                  std::abs(got[2] - qRed(want))});
                QVERIFY2(difference <= tolerance,
                         qPrintable(QStringLiteral("pixel %1,%2 is %3,%4,%5 (R,G,B), expected %6")
                                        .arg(x).arg(y).arg(got[2]).arg(got[1]).arg(got[0])
                                        .arg(QColor(want).name())));
            }
    }

    void headerDoesNotCopyOrTouchASharedImage()
    {
        QImage original(4, 4, QImage::Format_RGB32);
        original.fill(qRgb(1, 2, 3));
        QImage copy = original;
        const cv::Mat header = qImageToIpl(copy);
        // The comparison uses constBits because bits() would detach the shared image and make the
        // addresses differ by itself.
        QCOMPARE(header.data, original.constBits());
    }

    void padRepeatsLastColumnInEveryChannel()
    {
        cv::Mat source(3, 5, CV_8UC4);
        cv::RNG(3).fill(source, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat padded = padImage(source, 3, 'R');
        QCOMPARE(padded.cols, 8);
        QCOMPARE(padded.rows, 3);
        // An infinity norm of 0 means that no channel of any pixel differs, the fourth included.
        QCOMPARE(cv::norm(padded.colRange(0, 5), source, cv::NORM_INF), 0.0);
        for (int x = 5; x < 8; ++x)
            QCOMPARE(cv::norm(padded.col(x), source.col(4), cv::NORM_INF), 0.0);
    }

    void onePixelWideBecomesFourWide()
    {
        cv::Mat source(2, 1, CV_8UC3, cv::Scalar(7, 8, 9));
        // The rows get different colours so that padding taken from the wrong row would be
        // noticed.
        source.at<cv::Vec3b>(1, 0) = cv::Vec3b(1, 2, 3);
        const cv::Mat padded = padImage(source, 3, 'R');
        QCOMPARE(padded.cols, 4);
        for (int x = 0; x < 4; ++x) {
            QCOMPARE(padded.at<cv::Vec3b>(0, x), cv::Vec3b(7, 8, 9));
            QCOMPARE(padded.at<cv::Vec3b>(1, x), cv::Vec3b(1, 2, 3));
        }
    }

    void bgraBytesBecomeRgbAndAlphaIsDropped()
    {
        cv::Mat bgra(1, 4, CV_8UC4, cv::Scalar(10, 20, 30, 255));
        // Same colour with alpha 0: blending or premultiplying by alpha would change this pixel,
        // dropping alpha does not.
        bgra.at<cv::Vec4b>(0, 3) = cv::Vec4b(10, 20, 30, 0);
        const QImage result = iplToQImage(bgra);
        QCOMPARE(result.format(), QImage::Format_RGB888);
        for (int x = 0; x < 4; ++x) {
            const uchar* bytes = result.constScanLine(0) + 3 * x;
            QCOMPARE(bytes[0], uchar(30));
            QCOMPARE(bytes[1], uchar(20));
            QCOMPARE(bytes[2], uchar(10));
        }
    }

    void resultOutlivesItsSource()
    {
        QImage result;
        {
            cv::Mat bgra(2, 8, CV_8UC4, cv::Scalar(1, 2, 3, 4));
            result = iplToQImage(bgra);
            // Overwriting the pixels before they are released makes a result that still shared
            // them show 99, rather than leaving the outcome to freed memory.
            bgra.setTo(cv::Scalar::all(99));
        }
        QCOMPARE(result.pixel(7, 1), qRgb(3, 2, 1));
    }

    // Qt pads RGB888 rows to 4 bytes; a width that is not a multiple of 4
    // must still come out row by row.
    void oddWidthRowsStayAligned()
    {
        // Five pixels take 15 bytes, padded to 16 in the QImage, while the matrix rows are 20
        // bytes; copying as one block would shift row 1 by a byte and row 2 by two.
        cv::Mat bgra(3, 5, CV_8UC4);
        cv::RNG(5).fill(bgra, cv::RNG::UNIFORM, 0, 256);
        const QImage result = iplToQImage(bgra);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const cv::Vec4b b = bgra.at<cv::Vec4b>(y, x);
                QCOMPARE(result.pixel(x, y), qRgb(b[2], b[1], b[0]));
            }
    }
};

QTEST_APPLESS_MAIN(tst_bridge)
#include "tst_bridge.moc"
