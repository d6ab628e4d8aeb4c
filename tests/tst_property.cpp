// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Random pictures, random control moves: whatever the order, the filter's
// result is the one a fresh full pass with the same values gives; and the
// canvas, whose worker drops outdated passes, ends with the latest values'
// result however the moves and the passes interleave. Seeded, so a failure
// repeats; its message lists the steps that led to it.
#include "canvasSettle.h"
#include "fullPass.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "referenceFilter.h"
#include "syntheticPhoto.h"

#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace {

// Each test makes its own generator from this number, the canvas test from seed + 1, so a test
// draws the same values whether it runs alone or after the other. Adding, removing or reordering a
// draw changes everything drawn after it.
constexpr quint32 seed = 0x6d6f78;
constexpr int cases = 400;
constexpr int longestSequence = 12;
// Every this many checks, the slow step-by-step filter is the yardstick too.
constexpr int referenceEvery = 5;

// The expected result is always worked out from the picture after its conversion, so what a format
// loses, such as colour in Grayscale8, is lost on both sides of the comparison and needs no
// tolerance.
const QImage::Format sourceFormats[] = {
    QImage::Format_RGB32,
    QImage::Format_ARGB32,
    QImage::Format_ARGB32_Premultiplied,
    QImage::Format_RGB888,
    QImage::Format_BGR888,
    QImage::Format_RGB16,
    QImage::Format_RGB666,
    QImage::Format_RGBA8888,
    QImage::Format_RGB30,
    QImage::Format_Grayscale8,
    QImage::Format_Grayscale16,
    QImage::Format_Indexed8,
    QImage::Format_Mono,
    QImage::Format_MonoLSB,
    QImage::Format_RGBA64,
    QImage::Format_RGBX64,
};

// Both tests switch over these values without a default. A new kind of move needs a case in each
// switch, and at least one entry in the table below, or it is never drawn.
enum class move { distSigma, colSigma, edgeThreshold, toQuantize, quantizeLevels, picture, nullPicture };
// Slider moves are the common case; new pictures come often enough that most
// sequences change picture in the middle, a null one only now and then.
const move moves[] = {
    move::distSigma,
    move::distSigma,
    move::colSigma,
    move::colSigma,
    move::edgeThreshold,
    move::edgeThreshold,
    move::toQuantize,
    move::toQuantize,
    move::quantizeLevels,
    move::quantizeLevels,
    move::picture,
    move::picture,
    move::picture,
    move::nullPicture,
};

// The five controls' ranges, as the sliders and the checkbox give them.
struct sliderRange {
    // Both ends can be drawn; drawFrom adds the one that the generator's exclusive upper end
    // needs.
    int minimum, maximum;
};
// The two sigma ranges hold values the setters must refuse: every even one, and 0 for colSigma. Of
// the 23 values from 3 to 25, 12 are odd, so about half of the distSigma moves must leave the
// stored value alone.
constexpr sliderRange distSigmaRange { 3, 25 }, colSigmaRange { 0, 150 }, edgeThresholdRange { 1, 500 },
    quantizeLevelsRange { 1, 50 };

// For { 3, 25 } this calls bounded(3, 26), which gives 3 to 25.
int drawFrom(QRandomGenerator& random, sliderRange range) { return random.bounded(range.minimum, range.maximum + 1); }

// The rule both sigma setters are held to: 1 and 25 pass, 0 and 150 do not. Negative values fail
// too, whatever their remainder.
bool isPositiveOdd(int value) { return value > 0 && value % 2 == 1; }

QString describe(const QImage& picture)
{
    return QStringLiteral("%1 x %2 format %3").arg(picture.width()).arg(picture.height()).arg(int(picture.format()));
}

// Sides run from 1 to 40, so pictures one pixel wide or high turn up as well, where a filter's
// window reaches past the border on both sides.
QImage randomPicture(QRandomGenerator& random)
{
    const int width = random.bounded(1, 41), height = random.bounded(1, 41);
    // The cast picks the int overload of bounded, whose upper end is exclusive: with 16 formats
    // the index runs from 0 to 15.
    const QImage::Format format = sourceFormats[random.bounded(int(std::size(sourceFormats)))];
    // Drawn in a statement of its own: the order in which a call's arguments are evaluated is
    // unspecified, so several draws inside one call could give different pictures from the same
    // seed.
    const unsigned pictureSeed = random.generate();
    // Noise is the hardest case for the bilateral filter; photos have edges worth outlining.
    return random.bounded(2) ? randomImage(width, height, format, pictureSeed)
                             : syntheticPhoto(width, height, pictureSeed).convertToFormat(format);
}

// Taller pictures for the canvas, so that passes have bands to stop between.
QImage randomTallPicture(QRandomGenerator& random)
{
    const int width = random.bounded(1, 61), height = random.bounded(1, 161);
    const QImage::Format format = sourceFormats[random.bounded(int(std::size(sourceFormats)))];
    return syntheticPhoto(width, height, random.generate()).convertToFormat(format);
}

constexpr int canvasCases = 40;

} // namespace

class tst_property : public QObject {
    Q_OBJECT

private slots:
    // The test keeps its own model, the values in `expected` and the last picture, and makes each
    // move on both the model and the filter. Filter and model start from their defaults in every
    // case, so these defaults must agree too: the first comparison covers the values no move has
    // touched yet.
    void anySequenceEqualsAFullPass()
    {
        QRandomGenerator random(seed);
        // Counts over all cases rather than within one, so that the reference filter's turn also
        // falls in sequences shorter than five steps.
        int checks = 0;
        for (int caseNumber = 0; caseNumber < cases; ++caseNumber) {
            moxelFilter filter;
            filterParameters expected; // what the controls should have stored
            QImage picture; // the last picture the filter took
            QStringList steps;
            const int length = random.bounded(1, longestSequence + 1);
            const auto where = [&] {
                return QStringLiteral("seed %1, case %2: %3").arg(seed).arg(caseNumber).arg(steps.join(", "));
            };
            for (int step = 0; step < length; ++step) {
                switch (moves[random.bounded(int(std::size(moves)))]) {
                case move::distSigma: {
                    const int value = drawFrom(random, distSigmaRange);
                    // The step is noted before the call, so a failure message ends with the move
                    // that failed.
                    steps << QStringLiteral("setDistSigma(%1)").arg(value);
                    QVERIFY2(filter.setDistSigma(value) == isPositiveOdd(value), qPrintable(where()));
                    // A refused value must leave the old one in place: after 7, a 4 has to return
                    // false and keep 7. The comparison of parameters after the switch would show a
                    // setter that refuses and stores all the same.
                    if (isPositiveOdd(value))
                        expected.distSigma = value;
                    break;
                }
                case move::colSigma: {
                    const int value = drawFrom(random, colSigmaRange);
                    steps << QStringLiteral("setColSigma(%1)").arg(value);
                    QVERIFY2(filter.setColSigma(value) == isPositiveOdd(value), qPrintable(where()));
                    if (isPositiveOdd(value))
                        expected.colSigma = value;
                    break;
                }
                case move::edgeThreshold:
                    expected.edgeThreshold = drawFrom(random, edgeThresholdRange);
                    steps << QStringLiteral("setEdgeThreshold(%1)").arg(expected.edgeThreshold);
                    filter.setEdgeThreshold(expected.edgeThreshold);
                    break;
                case move::toQuantize:
                    expected.toQuantize = random.bounded(2) == 1;
                    steps << QStringLiteral("setToQuantize(%1)").arg(expected.toQuantize);
                    filter.setToQuantize(expected.toQuantize);
                    break;
                case move::quantizeLevels:
                    expected.quantizeLevels = drawFrom(random, quantizeLevelsRange);
                    steps << QStringLiteral("setQuantizeLevels(%1)").arg(expected.quantizeLevels);
                    filter.setQuantizeLevels(expected.quantizeLevels);
                    break;
                case move::nullPicture:
                    // Refused, and nothing changes.
                    steps << QStringLiteral("setImage(null)");
                    // `picture` is not touched here, so the checks below still demand the result
                    // of the picture taken before, or no result if there was none.
                    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, filter.setImage(QImage()));
                    break;
                case move::picture:
                    picture = randomPicture(random);
                    steps << QStringLiteral("setImage(%1)").arg(describe(picture));
                    filter.setImage(picture);
                    break;
                }

                QVERIFY2(filter.parameters() == expected, qPrintable(where()));
                QVERIFY2(filter.hasImage() == !picture.isNull(), qPrintable(where()));
                // Moves made before the first picture must be stored without giving a result. The
                // continue goes on with the next step, and such a step does not count as a check.
                if (picture.isNull()) {
                    QVERIFY2(filter.resultImage().isNull(), qPrintable(where()));
                    continue;
                }
                // QImage's comparison covers size, format and pixels, so one differing pixel is
                // enough to fail. The filter has been through all the moves so far, while the full
                // pass knows only the picture and the final values.
                QVERIFY2(filter.resultImage() == fullPass(picture, expected), qPrintable(where()));
                // The count goes up first, so checks 5, 10, 15 and so on are compared. This finds
                // a mistake that the filter and the full pass share, which the comparison above
                // cannot see.
                if (++checks % referenceEvery == 0)
                    QVERIFY2(filter.resultImage() == referenceFilter(picture, expected).resultImage,
                        qPrintable(where() + QStringLiteral(" (against the reference filter)")));
            }
        }
    }

    // The same moves through the canvas, arriving at random moments: at once,
    // after the events so far, after a short wait (often in the middle of a
    // pass, since bands are slowed down at random), or once all is done.
    void canvasEndsWithTheLatestValues()
    {
        QRandomGenerator random(seed + 1);
        // One canvas serves all the cases, so `expected` and `picture` live outside the loop as
        // well: a case starts from what the one before left. A failure message lists only its own
        // case's moves, so a replay has to begin at case 0.
        moxelCanvas canvas;
        canvas.resize(32, 24);
        // Atomic because the test changes it while the worker may be reading it. The probe reads
        // it anew for each band, so a new delay also affects a pass already running.
        std::atomic<int> bandDelayMicroseconds { 0 };
        canvas.setBandProbe([&] {
            if (const int delay = bandDelayMicroseconds.load())
                std::this_thread::sleep_for(std::chrono::microseconds(delay));
        });
        filterParameters expected;
        QImage picture;
        int checks = 0;
        for (int caseNumber = 0; caseNumber < canvasCases; ++caseNumber) {
            QStringList steps;
            const auto where = [&] {
                return QStringLiteral("seed %1, canvas case %2: %3").arg(seed + 1).arg(caseNumber).arg(steps.join(", "));
            };
            const int length = random.bounded(1, longestSequence + 1);
            for (int step = 0; step < length; ++step) {
                // About one step in three slows the bands, by 100 to 1999 microseconds each.
                bandDelayMicroseconds = random.bounded(3) == 0 ? random.bounded(100, 2000) : 0;
                // The slots are called by name, and invokeMethod returns false when no slot has
                // that name and argument type. Q_ARG has to name the exact type, hence the
                // separate branch for bool.
                const auto call = [&](const char* slot, auto value) {
                    steps << QStringLiteral("%1(%2)").arg(QLatin1String(slot)).arg(value);
                    if constexpr (std::is_same_v<decltype(value), bool>)
                        QVERIFY(QMetaObject::invokeMethod(&canvas, slot, Q_ARG(bool, value)));
                    else
                        QVERIFY(QMetaObject::invokeMethod(&canvas, slot, Q_ARG(int, value)));
                };
                switch (moves[random.bounded(int(std::size(moves)))]) {
                case move::distSigma: {
                    const int value = drawFrom(random, distSigmaRange);
                    call("setDistSigma", value);
                    if (isPositiveOdd(value))
                        expected.distSigma = value;
                    break;
                }
                case move::colSigma: {
                    const int value = drawFrom(random, colSigmaRange);
                    call("setColSigma", value);
                    if (isPositiveOdd(value))
                        expected.colSigma = value;
                    break;
                }
                case move::edgeThreshold:
                    expected.edgeThreshold = drawFrom(random, edgeThresholdRange);
                    call("setEdgeThreshold", expected.edgeThreshold);
                    break;
                case move::toQuantize:
                    expected.toQuantize = random.bounded(2) == 1;
                    call("setToQuantize", expected.toQuantize);
                    break;
                case move::quantizeLevels:
                    expected.quantizeLevels = drawFrom(random, quantizeLevelsRange);
                    call("setQuantizeLevels", expected.quantizeLevels);
                    break;
                // The canvas gets a real picture for either move, so 4 of the 14 table entries
                // change the picture here.
                case move::picture:
                case move::nullPicture:
                    picture = randomTallPicture(random);
                    steps << QStringLiteral("setImage(%1)").arg(describe(picture));
                    canvas.setImage(picture);
                    break;
                }
                // The pause draws from the same generator, which makes it part of the seeded
                // sequence.
                QVERIFY2(pauseAtRandom(random, canvas), qPrintable(where()));
            }
            // The remaining bands run at full speed, and nothing is compared until the canvas has
            // settled; before that the result may still belong to earlier values.
            bandDelayMicroseconds = 0;
            QVERIFY2(settled(canvas), qPrintable(where()));
            QVERIFY2(canvas.parameters() == expected, qPrintable(where()));
            QVERIFY2(canvas.hasImage() == !picture.isNull(), qPrintable(where()));
            if (picture.isNull())
                continue;
            // The values stored and the values the result was made with are checked separately: an
            // outdated pass that delivered last would pass the first check and fail this one.
            QVERIFY2(canvas.resultParameters() == expected, qPrintable(where()));
            QVERIFY2(canvas.resultImage() == fullPass(picture, expected), qPrintable(where()));
            if (++checks % referenceEvery == 0)
                QVERIFY2(canvas.resultImage() == referenceFilter(picture, expected).resultImage,
                    qPrintable(where() + QStringLiteral(" (against the reference filter)")));
        }
    }
};

// The canvas is a widget and needs the application object that this macro creates.
QTEST_MAIN(tst_property)
#include "tst_property.moc"
