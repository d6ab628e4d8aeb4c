#include "imageBridge.h"

#include <QtTest>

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
        QTest::newRow("4000 stays") << 4000 << 4000;
    }
    void workingWidthRoundsUpToFour()
    {
        QFETCH(int, width);
        QFETCH(int, expected);
        QCOMPARE(workingWidth(width), expected);
    }

    void headerSharesPixelsInBgraOrder()
    {
        QImage image(3, 2, QImage::Format_ARGB32);
        image.fill(qRgba(30, 20, 10, 128));
        const cv::Mat header = qImageToIpl(image);
        QCOMPARE(image.format(), QImage::Format_RGB32);
        QCOMPARE(header.type(), CV_8UC4);
        QCOMPARE(header.data, image.constBits());
        const cv::Vec4b pixel = header.at<cv::Vec4b>(1, 2);
        QCOMPARE(pixel[0], uchar(10));
        QCOMPARE(pixel[1], uchar(20));
        QCOMPARE(pixel[2], uchar(30));
    }

    void headerDoesNotCopyOrTouchASharedImage()
    {
        QImage original(4, 4, QImage::Format_RGB32);
        original.fill(qRgb(1, 2, 3));
        QImage copy = original;
        const cv::Mat header = qImageToIpl(copy);
        QCOMPARE(header.data, original.constBits());
    }

    void padRepeatsLastColumnInEveryChannel()
    {
        cv::Mat source(3, 5, CV_8UC4);
        cv::RNG(3).fill(source, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat padded = padImage(source, 3, 'R');
        QCOMPARE(padded.cols, 8);
        QCOMPARE(padded.rows, 3);
        QCOMPARE(cv::norm(padded.colRange(0, 5), source, cv::NORM_INF), 0.0);
        for (int x = 5; x < 8; ++x)
            QCOMPARE(cv::norm(padded.col(x), source.col(4), cv::NORM_INF), 0.0);
    }

    void onePixelWideBecomesFourWide()
    {
        cv::Mat source(2, 1, CV_8UC3, cv::Scalar(7, 8, 9));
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
            bgra.setTo(cv::Scalar::all(99));
        }
        QCOMPARE(result.pixel(7, 1), qRgb(3, 2, 1));
    }

    // Qt pads RGB888 rows to 4 bytes; a width that is not a multiple of 4
    // must still come out row by row.
    void oddWidthRowsStayAligned()
    {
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
