// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Our bilateral filter against cv::bilateralFilter, bit for bit, for every
// kernel this CPU runs: narrow pictures (every width from 1 to 40, so that
// every count of columns left over from OpenCV's 32-pixel vector loop
// occurs, and windows far wider than the picture), one photo, every window
// the distance slider offers and sigmas from the smallest to the largest;
// each on a whole picture, on a ROI of a larger picture and in row bands.
// The kernels that look weights up once per pair of pixels, with each way
// of looking up forced, also across their tiles of columns and their bands.
#include "bilateralFilter.h"
#include "bilateralKernels.h"
#include "fusedMultiplyAdd.h"
#include "syntheticPhoto.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <random>

Q_DECLARE_METATYPE(cv::Vec3b)

namespace {

const char* const kernelNames[] = { "scalar", "portable", "avx2-gather", "avx2-loads", "avx2", "avx512", "avx512vnni" };
// The AVX2 kernels that look weights up once per pair, one per way of looking up.
const char* const pairedKernelNames[] = { "avx2-gather", "avx2-loads" };
// Every kernel that looks weights up once per pair.
const char* const kernelsWithPairedWeights[] = { "portable", "avx2-gather", "avx2-loads" };
// Their tiles are 512 columns wide.
constexpr int pairedTileColumns = 512;
const double sigmas[] = { 1, 2, 30, 149 };
constexpr int photoWidth = 157, photoHeight = 101;  // 157 = 4 * 32 + 29 columns

// Empty when equal, else where and how the first pixel differs.
QString firstDifference(const cv::Mat& ours, const cv::Mat& expected)
{
    for (int y = 0; y < expected.rows; ++y)
        for (int x = 0; x < expected.cols; ++x) {
            const cv::Vec3b a = ours.at<cv::Vec3b>(y, x), b = expected.at<cv::Vec3b>(y, x);
            if (a != b)
                return QStringLiteral("first at (%1, %2): ours (%3, %4, %5), expected (%6, %7, %8); %9 channel values differ")
                    .arg(x).arg(y).arg(a[0]).arg(a[1]).arg(a[2]).arg(b[0]).arg(b[1]).arg(b[2])
                    .arg(cv::countNonZero(cv::Mat(ours != expected).reshape(1)));
        }
    return {};
}

// Whether cv::bilateralFilter takes the AVX2 + FMA path that our arithmetic
// follows; elsewhere (its SSE2 path) a few values per million differ by 1.
bool openCvSumsAsWeDo()
{
    return cv::useOptimized() && cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3);
}

// A photo-like picture with a block of random pixels on its left, where
// small sigmas give subnormal weights that the sums do not absorb.
cv::Mat photoWithNoise(cv::Size size, unsigned seed)
{
    cv::Mat picture = syntheticPhotoBgr(size, seed);
    cv::Mat noise = picture(cv::Rect(0, 0, std::max(1, size.width / 5), size.height));
    cv::theRNG().state = seed;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    return picture;
}

cv::Mat smoothedByKernel(const char* kernel, const cv::Mat& source, int diameter, double sigma)
{
    useBilateralKernel(kernel);
    cv::Mat smoothed;
    bilateralSmooth(source, smoothed, diameter, sigma, sigma);
    return smoothed;
}

// Operands of channel * weight + sum as the bilateral sums meet them.
struct multiplyAdd {
    int channel;
    float weight, sum;
};

// A float >= 0 of the given binary order (from -149: subnormal) with random bits below it.
float randomFloat(std::mt19937& random, int order)
{
    if (order < -126)
        return std::ldexp(float(std::uniform_int_distribution<int>(1, (1 << (order + 150)) - 1)(random)), -149);
    return std::ldexp(1.f + std::ldexp(float(random() & 0x7fffff), -23), order);
}

// Random operands; `orders` picks the weight's and the sum's binary orders.
template <typename Orders>
std::vector<multiplyAdd> randomOperands(unsigned seed, int count, Orders orders)
{
    std::mt19937 random(seed);
    std::vector<multiplyAdd> operands;
    while (int(operands.size()) < count) {
        const int channel = int(random() % 256);
        const auto [weightOrder, sumOrder] = orders(random);
        const float weight = randomFloat(random, std::clamp(weightOrder, -149, 0));
        const float sum = sumOrder < -149 ? 0.f : randomFloat(random, std::min(sumOrder, 17));
        operands.push_back({ channel, weight, sum });
    }
    return operands;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<multiplyAdd>)

class tst_bilateral : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStringList names;
        for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu())
            names << kernel->name;
        qInfo("kernels on this CPU: %s", qPrintable(names.join(QLatin1String(", "))));
        if (!openCvSumsAsWeDo())
            qWarning("cv::bilateralFilter does not take its AVX2 + FMA path here: only the kernels' agreement is tested");
    }

    void cleanup() { useBilateralKernel({}); }

    // The portable kernel's multiply-add in double against a true fused
    // multiply-add, on the operands the sums meet: every channel value,
    // weights from subnormal to 1, sums far below, near and far above the
    // product; and the cases where rounding the double sum to float would
    // round twice. The exact one must always agree; the quick one wherever
    // it does not flag its double sum as halfway between two floats. Every
    // double sum that is inexact must be called so by doubleSumMayBeInexact,
    // with the smallest weight sum that could lie behind the sum (sum / 255).
    // `doubleRoundingCases` says how many of them at least must be cases
    // where rounding the plain double sum goes wrong, so that the row tests
    // what it is meant to.
    void multiplyAddRoundsOnce_data()
    {
        QTest::addColumn<std::vector<multiplyAdd>>("operands");
        QTest::addColumn<int>("doubleRoundingCases");
        std::vector<multiplyAdd> everyChannel;
        std::mt19937 random(5);
        for (int channel = 0; channel < 256; ++channel)
            for (int i = 0; i < 2000; ++i) {
                const int weightOrder = int(random() % 150) - 149;
                const int sumOrder = weightOrder + 8 + int(random() % 121) - 60;
                everyChannel.push_back({ channel, randomFloat(random, weightOrder),
                    sumOrder < -149 ? 0.f : randomFloat(random, std::min(sumOrder, 17)) });
            }
        QTest::newRow("every channel, weights and sums of every order") << everyChannel << 0;
        QTest::newRow("sums within 30 binary orders of the product")
            << randomOperands(7, 500000, [](std::mt19937& r) {
                   const int weight = int(r() % 40) - 39;
                   return std::pair(weight, weight + int(r() % 61) - 30);
               })
            << 0;
        // A product exactly halfway between two floats plus a tiny sum (a
        // pixel whose first taps had tiny weights): the double sum is the
        // halfway point, the true sum lies just above it.
        std::vector<multiplyAdd> halfwayProducts;
        for (const multiplyAdd& o : randomOperands(11, 4000000, [](std::mt19937& r) {
                 return std::pair(int(r() % 40) - 39, -200);
             })) {
            const double product = double(o.channel) * double(o.weight);
            if (product >= 0x1p-126 && halfwayBetweenFloats(product)) {
                const int productOrder = std::ilogb(product);
                std::mt19937 random(unsigned(halfwayProducts.size()));
                halfwayProducts.push_back({ o.channel, o.weight,
                    randomFloat(random, std::max(-149, productOrder - 30 - int(random() % 100))) });
            }
        }
        QTest::newRow("products halfway, tiny sums") << halfwayProducts << 100;
    }
    void multiplyAddRoundsOnce()
    {
        QFETCH(std::vector<multiplyAdd>, operands);
        QFETCH(int, doubleRoundingCases);
        int roundedTwice = 0, halfwaySums = 0, inexactSums = 0, mayBeInexactSums = 0;
        for (const multiplyAdd& o : operands) {
            const float expected = fusedMultiplyAdd(float(o.channel), o.weight, o.sum);
            const float exact = fusedChannelMultiplyAdd(o.channel, o.weight, o.sum);
            std::uint32_t halfway = 0;
            const float quick = quickFusedChannelMultiplyAdd(double(o.channel), o.weight, o.sum, halfway);
            if (exact != expected || (quick != expected && halfway == 0))
                QFAIL(qPrintable(QStringLiteral("%1 * %2 + %3: fused %4, ours %5 and %6 (%7)")
                                     .arg(o.channel).arg(double(o.weight), 0, 'a').arg(double(o.sum), 0, 'a')
                                     .arg(double(expected), 0, 'a').arg(double(exact), 0, 'a').arg(double(quick), 0, 'a')
                                     .arg(halfway != 0 ? "halfway" : "not halfway")));
            const double product = double(o.channel) * double(o.weight), next = product + double(o.sum);
            // Both differences are exact when the sum is, and one of them is
            // exact and shows the error when it is not.
            const bool inexact = next - product != double(o.sum) || next - double(o.sum) != product;
            const bool mayBeInexact = doubleSumMayBeInexact(o.weight, float(double(o.sum) / 255), o.sum);
            if (inexact && !mayBeInexact)
                QFAIL(qPrintable(QStringLiteral("%1 * %2 + %3: inexact in double, not caught")
                                     .arg(o.channel).arg(double(o.weight), 0, 'a').arg(double(o.sum), 0, 'a')));
            roundedTwice += float(next) != expected;
            halfwaySums += halfway != 0;
            inexactSums += inexact;
            mayBeInexactSums += mayBeInexact;
        }
        qInfo("%zu operands, %d of them rounded wrong by the plain double sum, %d flagged halfway, %d inexact in "
              "double, %d called possibly inexact",
            operands.size(), roundedTwice, halfwaySums, inexactSums, mayBeInexactSums);
        QVERIFY(roundedTwice >= doubleRoundingCases);
    }

    // Three by three pixels, all in OpenCV's scalar remainder, whose centre
    // comes out 1 lower when the tap left over after the groups of four is
    // added as a rounded product instead of fused.
    void leftoverTapIsFused_data()
    {
        QTest::addColumn<QString>("kernel");
        for (const char* kernel : kernelNames)
            QTest::newRow(kernel) << QString::fromLatin1(kernel);
    }
    void leftoverTapIsFused()
    {
        QFETCH(QString, kernel);
        const std::string name = kernel.toStdString();
        if (!useBilateralKernel(name))
            QSKIP("this CPU cannot run this kernel");
        const uchar pixels[] = { 167, 202, 187, 144, 233, 122, 147, 3, 161,
                                 136, 110, 214, 90, 209, 126, 29, 152, 39,
                                 166, 107, 124, 179, 57, 78, 32, 48, 146 };
        const cv::Mat picture(3, 3, CV_8UC3, const_cast<uchar*>(pixels));
        const cv::Mat smoothed = smoothedByKernel(name.c_str(), picture, 3, 149);
        QCOMPARE(smoothed.at<cv::Vec3b>(1, 1), cv::Vec3b(108, 189, 119));
    }

    // Both ways of looking weights up are there wherever AVX2 is, and the
    // kernel chosen by timing them is one of the same arithmetic.
    void pairedKernelsComeWithAvx2()
    {
        const bool avx2 = avx2BilateralKernel() != nullptr;
        for (const char* name : pairedKernelNames)
            QCOMPARE(useBilateralKernel(name), avx2);
    }

    // Pictures of a few tiles of columns (widths just below, at and just
    // above multiples of the tile, and one with an odd remainder), and
    // narrower ones whose tap-by-tap columns end after whole groups of blocks
    // summed side by side (2 or 3 blocks of 8), after one or two blocks
    // left over, or with none of them at all, in bands
    // whose edges fall around the radius and the usual band height, with
    // sigmas that give ready-made, subnormal and ordinary weights.
    void pairedTilesAndBands_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("diameter");
        const cv::Size sizes[] = { { pairedTileColumns - 1, 9 }, { pairedTileColumns, 40 },
            { pairedTileColumns + 1, 33 }, { 2 * pairedTileColumns - 1, 31 }, { 2 * pairedTileColumns, 5 },
            { 2 * pairedTileColumns + 1, 65 }, { 3 * pairedTileColumns + 31, 12 }, { 48, 10 }, { 79, 14 },
            { 96, 20 }, { 127, 11 }, { 31, 13 } };
        for (const char* kernel : kernelsWithPairedWeights)
            for (const cv::Size& size : sizes)
                for (const int diameter : { 3, 9, 25 })
                    QTest::addRow("%s %dx%d d%d", kernel, size.width, size.height, diameter)
                        << QString::fromLatin1(kernel) << size.width << size.height << diameter;
    }
    void pairedTilesAndBands()
    {
        QFETCH(QString, kernel);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, diameter);
        const std::string name = kernel.toStdString();
        if (!useBilateralKernel(name))
            QSKIP("this CPU cannot run this kernel");
        const cv::Mat picture = photoWithNoise(cv::Size(width, height), unsigned(width + height));
        const int radius = diameter / 2;
        std::vector<int> bandEdges { 0, 1, radius, radius + 1, 2 * radius + 3, 32, 33, height - 1, height };
        bandEdges.erase(std::remove_if(bandEdges.begin(), bandEdges.end(), [&](int edge) { return edge > height; }),
            bandEdges.end());
        std::sort(bandEdges.begin(), bandEdges.end());
        bandEdges.erase(std::unique(bandEdges.begin(), bandEdges.end()), bandEdges.end());

        for (const double sigma : { 1.0, 3.0, 30.0, 149.0 }) {
            const QString where = QStringLiteral("sigma %1, ").arg(sigma);
            cv::Mat expected;
            if (openCvSumsAsWeDo())
                cv::bilateralFilter(picture, expected, diameter, sigma, sigma);
            else
                expected = smoothedByKernel("scalar", picture, diameter, sigma);

            QString difference = firstDifference(smoothedByKernel(name.c_str(), picture, diameter, sigma), expected);
            QVERIFY2(difference.isEmpty(), qPrintable(where + "whole picture: " + difference));

            // Last band first: each band looks up the weights above it itself.
            useBilateralKernel(name);
            const bilateralSmoother smoother(diameter, sigma, sigma);
            QCOMPARE(smoother.kernelName(), name.c_str());
            cv::Mat banded(picture.size(), CV_8UC3, cv::Scalar::all(7));
            for (size_t band = bandEdges.size() - 1; band-- > 0;)
                smoother.apply(picture, banded, cv::Range(bandEdges[band], bandEdges[band + 1]));
            difference = firstDifference(banded, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(where + "in row bands: " + difference));
        }
    }

    // The window and sigma rules cv::bilateralFilter applies to values the
    // sliders never give: even diameters, none (derived from the space
    // sigma), sigmas of zero.
    void unusualParameters_data()
    {
        QTest::addColumn<int>("diameter");
        QTest::addColumn<double>("sigmaColor");
        QTest::addColumn<double>("sigmaSpace");
        QTest::newRow("d 4") << 4 << 30.0 << 30.0;
        QTest::newRow("d 1 (radius 1)") << 1 << 30.0 << 30.0;
        QTest::newRow("d 0, space sigma 2.5") << 0 << 30.0 << 2.5;
        QTest::newRow("d -1, space sigma 0") << -1 << 20.0 << 0.0;
        QTest::newRow("colour sigma 0") << 5 << 0.0 << 5.0;
        QTest::newRow("different sigmas") << 7 << 12.5 << 3.0;
        QTest::newRow("d 31, sigma 1 (subnormal space weights)") << 31 << 1.0 << 1.0;
        QTest::newRow("d 15, sigma 1.5") << 15 << 1.5 << 1.5;
    }
    void unusualParameters()
    {
        QFETCH(int, diameter);
        QFETCH(double, sigmaColor);
        QFETCH(double, sigmaSpace);
        if (!openCvSumsAsWeDo())
            QSKIP("cv::bilateralFilter sums differently on this CPU");
        const cv::Mat picture = syntheticPhotoBgr(cv::Size(45, 23), 3);
        for (const bilateralKernel* kernel : bilateralKernelsOnThisCpu()) {
            useBilateralKernel(kernel->name);
            cv::Mat ours, expected;
            bilateralSmooth(picture, ours, diameter, sigmaColor, sigmaSpace);
            cv::bilateralFilter(picture, expected, diameter, sigmaColor, sigmaSpace);
            const QString difference = firstDifference(ours, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(QString::fromLatin1(kernel->name) + ": " + difference));
        }
    }

    // A picture wider than a tile of columns: every pixel as a narrow ROI of
    // it, around each seam, gives it (that is, as if there were no tiles),
    // and as cv::bilateralFilter gives it where its path is ours.
    void wideRowsInTilesGiveEveryPixelOnce()
    {
        const cv::Mat picture = syntheticPhotoBgr(cv::Size(2 * 4096 + 77, 6), 9);
        for (const int diameter : { 3, 25 }) {
            const cv::Mat whole = smoothedByKernel(kernelNames[0], picture, diameter, 30);
            for (const int seam : { 4096, 8192 }) {
                const cv::Rect around(seam - 40, 0, 80, picture.rows);
                const cv::Mat narrow = smoothedByKernel(kernelNames[0], picture(around), diameter, 30);
                const QString difference = firstDifference(whole(around), narrow);
                QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("d %1, seam %2: ").arg(diameter).arg(seam)
                                                   + difference));
            }
            useBilateralKernel({});
            const cv::Mat fastest = smoothedByKernel(bilateralKernelsOnThisCpu().back()->name, picture, diameter, 30);
            QVERIFY2(firstDifference(fastest, whole).isEmpty(), qPrintable(firstDifference(fastest, whole)));
            if (openCvSumsAsWeDo()) {
                cv::Mat expected;
                cv::bilateralFilter(picture, expected, diameter, 30, 30);
                QVERIFY2(firstDifference(whole, expected).isEmpty(), qPrintable(firstDifference(whole, expected)));
            }
        }
    }

    void equalsOpenCv_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("diameter");
        for (const char* kernel : kernelNames) {
            for (int width = 1; width <= 41; ++width) {
                const bool photo = width == 41;
                const int w = photo ? photoWidth : width, h = photo ? photoHeight : 2 + width * 5 % 19;
                for (int diameter = 3; diameter <= 25; diameter += 2)
                    QTest::addRow("%s %dx%d d%d", kernel, w, h, diameter) << QString::fromLatin1(kernel) << w << h << diameter;
            }
        }
    }

    void equalsOpenCv()
    {
        QFETCH(QString, kernel);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, diameter);
        const QByteArray kernelName = kernel.toLatin1();
        if (!useBilateralKernel(kernelName.toStdString()))
            QSKIP("this CPU cannot run this kernel");

        const cv::Mat picture = syntheticPhotoBgr(cv::Size(width, height), unsigned(width * 31 + height));
        // The ROI has real pixels around it on every side, fewer than the
        // window's radius on some: 3 columns left, 1 right, 5 rows above, 20 below.
        const cv::Mat larger = syntheticPhotoBgr(cv::Size(width + 4, height + 25), unsigned(width * 17 + height));
        const cv::Mat crop = larger(cv::Rect(3, 5, width, height));
        int bandEdges[] = { 0, 1, std::min(3, height), height / 2, height - 1, height };
        std::sort(std::begin(bandEdges), std::end(bandEdges));

        for (double sigma : sigmas) {
            const QString where = QStringLiteral("sigma %1, ").arg(sigma);
            const cv::Mat whole = smoothedByKernel(kernelName.constData(), picture, diameter, sigma);
            if (kernel != QLatin1String("scalar")) {
                const cv::Mat byScalar = smoothedByKernel("scalar", picture, diameter, sigma);
                const QString disagreement = firstDifference(whole, byScalar);
                QVERIFY2(disagreement.isEmpty(), qPrintable(where + "against the scalar kernel: " + disagreement));
            }
            if (!openCvSumsAsWeDo())
                continue;

            cv::Mat expected;
            cv::bilateralFilter(picture, expected, diameter, sigma, sigma);
            QString difference = firstDifference(whole, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(where + "whole picture: " + difference));

            cv::bilateralFilter(crop, expected, diameter, sigma, sigma);
            difference = firstDifference(smoothedByKernel(kernelName.constData(), crop, diameter, sigma), expected);
            QVERIFY2(difference.isEmpty(), qPrintable(where + "ROI: " + difference));

            // Bands of the ROI, last first: each band reads only the source.
            useBilateralKernel(kernelName.toStdString());
            const bilateralSmoother smoother(diameter, sigma, sigma);
            cv::Mat banded(crop.size(), CV_8UC3, cv::Scalar::all(7));
            for (int band = int(std::size(bandEdges)) - 2; band >= 0; --band)
                smoother.apply(crop, banded, cv::Range(bandEdges[band], bandEdges[band + 1]));
            difference = firstDifference(banded, expected);
            QVERIFY2(difference.isEmpty(), qPrintable(where + "ROI in row bands: " + difference));
        }
    }
};

QTEST_GUILESS_MAIN(tst_bilateral)
#include "tst_bilateral.moc"
