// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window never waits for the filter: a burst of control changes costs at
// most the pass it interrupts and the pass for its last values, a band that
// fails leaves the display and every later result right, Save waits for
// what is pending, and closing stops a running pass at its next band.
#include "canvasSettle.h"
#include "fullPass.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "pngRowWriter.h"
#include "referenceFilter.h"
#include "screenSampling.h"
#include "syntheticPhoto.h"
#include "windowCommands.h"

#include <QApplication>
#include <QSemaphore>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace {

// 640 rows: 20 bands of smoothing and 20 of the later stages per full pass.
const QImage picture = syntheticPhoto(48, 640, 31);
constexpr int bandsPerFullPass = 40;

// Counts the bands the filter begins and makes each take `delay`, so that a
// pass on a small picture lasts long enough to be interrupted.
struct slowBands {
    explicit slowBands(std::chrono::milliseconds delay) : delay(delay) {}
    std::function<void()> probe()
    {
        return [this] {
            ++begun;
            std::this_thread::sleep_for(delay);
        };
    }
    std::chrono::milliseconds delay;
    std::atomic<int> begun { 0 };
};

} // namespace

class tst_responsive : public QObject {
    Q_OBJECT

private slots:
    // Ten changes while a pass runs: that pass stops at its next band, the
    // nine outdated requests are never computed, the last one is.
    void burstRunsAtMostTwoPasses()
    {
        moxelCanvas canvas;
        canvas.resize(40, 40);
        QVERIFY(showPicture(canvas, picture));
        slowBands slow(std::chrono::milliseconds(5));
        canvas.setBandProbe(slow.probe());
        const int passesBefore = canvas.passesStarted();

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 11)));
        QTRY_VERIFY(slow.begun.load() > 0);
        for (int step = 1; step < 10; ++step)
            QVERIFY(QMetaObject::invokeMethod(&canvas, "setColSigma", Q_ARG(int, 30 + 2 * step + 1)));
        QVERIFY(settled(canvas));

        QVERIFY2(canvas.passesStarted() - passesBefore <= 2,
                 qPrintable(QString::number(canvas.passesStarted() - passesBefore)));
        QVERIFY2(slow.begun.load() < 2 * bandsPerFullPass, qPrintable(QString::number(slow.begun.load())));
        filterParameters expected;
        expected.distSigma = 11;
        expected.colSigma = 49;
        QCOMPARE(canvas.parameters(), expected);
        QCOMPARE(canvas.resultParameters(), expected);
        QCOMPARE(canvas.resultImage(), fullPass(picture, expected));
    }

    // A band that cannot get its memory: the change is reported, the picture
    // on screen stays, and nothing later builds on the half-done stages.
    void failingBandKeepsDisplayAndLaterResultsRight_data()
    {
        QTest::addColumn<int>("failingBand");
        QTest::newRow("while smoothing") << 5;
        QTest::newRow("in the later stages") << 30;
    }
    void failingBandKeepsDisplayAndLaterResultsRight()
    {
        QFETCH(int, failingBand);
        moxelCanvas canvas;
        canvas.resize(60, 50);
        QVERIFY(showPicture(canvas, picture));
        const QImage result = canvas.resultImage().copy();
        const QImage display = canvas.displayImage().copy();
        const filterParameters stored = canvas.parameters();
        std::atomic<int> bands { 0 };
        canvas.setBandProbe([&bands, failingBand] {
            if (++bands == failingBand)
                throw std::bad_alloc();
        });
        QSignalSpy failures(&canvas, &moxelCanvas::filterFailed);

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
        QVERIFY(settled(canvas));
        QCOMPARE(failures.count(), 1);
        QCOMPARE(failures.at(0).at(0).toString(), QStringLiteral("Not enough memory to filter this picture."));
        QCOMPARE(canvas.parameters(), stored);
        QCOMPARE(canvas.resultImage(), result);
        QCOMPARE(canvas.displayImage(), display);

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, 100)));
        QVERIFY(settled(canvas));
        filterParameters expected = stored;
        expected.edgeThreshold = 100;
        QCOMPARE(canvas.resultImage(), fullPass(picture, expected));
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
        QVERIFY(settled(canvas));
        expected.distSigma = 15;
        QCOMPARE(canvas.resultImage(), referenceFilter(picture, expected).resultImage);
        QCOMPARE(failures.count(), 1);
    }

    // Save chosen while a pass runs writes the result of the values the
    // controls show, once that pass has run.
    void saveWaitsForThePendingPass()
    {
        QTemporaryDir folder;
        moxelCanvas canvas;
        canvas.resize(40, 40);
        QVERIFY(showPicture(canvas, picture));
        slowBands slow(std::chrono::milliseconds(5));
        canvas.setBandProbe(slow.probe());
        QSignalSpy saves(&canvas, &moxelCanvas::saveFinished);

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 13)));
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, 40)));
        const QString path = folder.filePath(QStringLiteral("result.png"));
        canvas.saveImage(path);
        QVERIFY(canvas.isBusy());
        QVERIFY(settled(canvas));

        QCOMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toString(), path);
        QVERIFY(saves.at(0).at(1).toBool());
        filterParameters expected;
        expected.distSigma = 13;
        expected.edgeThreshold = 40;
        const QImage written(path);
        QCOMPARE(written.convertToFormat(QImage::Format_RGB888), fullPass(picture, expected));
        QCOMPARE(canvas.resultImage(), fullPass(picture, expected));
    }

    // While the full pass of a change runs, the canvas already shows the
    // exact picture that pass will give; a newer change stops that pass, and
    // Save writes the full result for the values shown.
    void screenImageComesBeforeTheFullResult()
    {
        QTemporaryDir folder;
        moxelCanvas canvas;
        canvas.resize(20, 15);  // small against the picture: a screen image is worth making
        const QImage large = syntheticPhoto(600, 400, 5);
        QVERIFY(showPicture(canvas, large));
        const QImage before = canvas.displayImage().copy();
        const auto shownFor = [&](const QImage& result) {
            return sampledImage(result, sampledGrid(result.size(), canvas.size()));
        };
        QCOMPARE(before, shownFor(fullPass(large)));

        // The full pass waits at its first band until the screen image is checked.
        QSemaphore go;
        std::atomic<int> begun { 0 };
        canvas.setBandProbe([&] {
            ++begun;
            go.acquire();
            go.release();
        });
        filterParameters fifteen;
        fifteen.distSigma = 15;
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 15)));
        QTRY_VERIFY(canvas.displayImage() != before);
        QCOMPARE(canvas.displayImage(), shownFor(fullPass(large, fifteen)));
        QVERIFY(canvas.isBusy());
        QCOMPARE(canvas.resultParameters(), filterParameters());

        filterParameters seventeen;
        seventeen.distSigma = 17;
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, 17)));
        const QString path = folder.filePath(QStringLiteral("result.png"));
        canvas.saveImage(path);
        go.release();
        QVERIFY(settled(canvas));
        // Pass 15 stopped at its first bands; only pass 17 ran whole (13 + 13 bands).
        QVERIFY2(begun.load() < 2 * 26, qPrintable(QString::number(begun.load())));
        QCOMPARE(canvas.resultParameters(), seventeen);
        QCOMPARE(canvas.displayImage(), shownFor(fullPass(large, seventeen)));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), fullPass(large, seventeen));
    }

    // Opening two pictures in a row: the second is the one shown, whatever
    // happened to the first.
    void latestOpenWins()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath(QStringLiteral("first.png")),
                      second = folder.filePath(QStringLiteral("second.png"));
        QVERIFY(syntheticPhoto(64, 200, 1).save(first));
        QVERIFY(syntheticPhoto(40, 30, 2).save(second));
        moxelCanvas canvas;
        canvas.resize(40, 40);
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
        canvas.openFile(first);
        canvas.openFile(second);
        QVERIFY(settled(canvas));
        QCOMPARE(refused.count(), 0);
        QCOMPARE(canvas.resultImage(), fullPass(QImage(second), filterParameters{}));
    }

    // A picture whose first pass an Open cut short, and that Open fails:
    // the picture before it stays, and gets its result.
    void failedOpenKeepsThePictureBefore()
    {
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("photo.png")),
                      notes = folder.filePath(QStringLiteral("notes.png"));
        QVERIFY(picture.save(photo));
        QFile text(notes);
        QVERIFY(text.open(QIODevice::WriteOnly) && text.write("not a picture\n") > 0);
        text.close();
        moxelCanvas canvas;
        canvas.resize(40, 40);
        slowBands slow(std::chrono::milliseconds(5));
        canvas.setBandProbe(slow.probe());
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);

        canvas.openFile(photo);
        QTRY_VERIFY(slow.begun.load() > 0);
        canvas.openFile(notes);
        QVERIFY(settled(canvas));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), notes);
        QCOMPARE(canvas.resultImage(), fullPass(QImage(photo), filterParameters{}));
    }

    // A picture whose first pass fails is refused, and the picture before
    // it is brought up to the values changed since; a change made during
    // that pass stops it, and the refusal is still told, once.
    void refusalSurvivesAChangeThatStopsThePassAfterIt()
    {
        QTemporaryDir folder;
        const QString before = folder.filePath(QStringLiteral("before.png")),
                      failing = folder.filePath(QStringLiteral("failing.png"));
        QVERIFY(picture.save(before));
        QVERIFY(syntheticPhoto(40, 30, 2).save(failing));
        moxelCanvas canvas;
        canvas.resize(40, 40);
        QVERIFY(showPicture(canvas, QImage(before)));
        // Pass 1, a first change's: held until a second change and the Open
        // are sent, so that the Open finds the second change waiting,
        // whatever the worker's pace. Pass 2, the failing picture's first:
        // out of memory. Pass 3, the one that brings the picture before it
        // up to date: held at its first band until the next change is made.
        const int passesBefore = canvas.passesStarted();
        std::atomic<bool> heldLastPass { false };
        QSemaphore inChange, openSent, inLastPass, go;
        canvas.setBandProbe([&] {
            const int pass = canvas.passesStarted() - passesBefore;
            if (pass == 1) {
                inChange.release();
                openSent.acquire();
                openSent.release();
            } else if (pass == 2) {
                throw std::bad_alloc();
            } else if (pass == 3 && !heldLastPass.exchange(true)) {
                inLastPass.release();
                go.acquire();
            }
        });
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);

        QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, 20)));
        QVERIFY(inChange.tryAcquire(1, 30000));
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, 30)));
        canvas.openFile(failing);
        openSent.release();
        QVERIFY(inLastPass.tryAcquire(1, 30000));
        QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, 40)));
        go.release();
        QVERIFY(settled(canvas));

        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), failing);
        filterParameters forty;
        forty.edgeThreshold = 40;
        QCOMPARE(canvas.resultImage(), fullPass(QImage(before), forty));
    }

    // The exact picture shown ahead of a first Open's result stays on a
    // canvas resized before that result, stretched to its new size, and the
    // result then takes the canvas whole.
    void resizedCanvasKeepsThePictureAheadOfItsResult()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("large.png"));
        const QImage large = syntheticPhoto(600, 400, 5);
        QVERIFY(large.save(path));
        QSemaphore go;
        // Inside a window, so that its size is the one asked for: a window
        // system may give a top-level window more.
        QWidget window;
        window.resize(100, 100);
        auto* canvas = new moxelCanvas;
        canvas->setParent(&window);
        canvas->resize(20, 15);  // small against the picture: a screen image is worth making
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto letThePassGo = qScopeGuard([&go] { go.release(); });
        canvas->setBandProbe([&] {
            go.acquire();
            go.release();
        });
        canvas->openFile(path);
        QTRY_VERIFY(!canvas->displayImage().isNull());
        QVERIFY(canvas->isBusy());
        canvas->resize(40, 30);
        QVERIFY(!canvas->displayImage().isNull());
        QCOMPARE(canvas->displayImage().size(), QSize(40, 30));
        go.release();
        QVERIFY(settled(*canvas));
        QCOMPARE(canvas->displayImage(), sampledImage(fullPass(large), sampledGrid(large.size(), QSize(40, 30))));
    }

    // Anything longer than a moment shows: a busy cursor over the canvas and
    // what runs in the status bar, both gone when it is done.
    void longWorkShowsBusyCursorAndStatus()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("photo.png"));
        QVERIFY(picture.save(path));
        moxelFilterWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* canvas = window.findChild<moxelCanvas*>();
        slowBands slow(std::chrono::milliseconds(30));
        canvas->setBandProbe(slow.probe());

        window.openFile(path);
        // Reading and the first pass share one percentage.
        QTRY_VERIFY(window.statusBar()->currentMessage().startsWith(QStringLiteral("Opening photo.png\u2026 ")));
        QVERIFY(window.statusBar()->currentMessage().endsWith(QStringLiteral(" %")));
        QCOMPARE(canvas->cursor().shape(), Qt::BusyCursor);
        QVERIFY(settled(*canvas));
        QCOMPARE(window.statusBar()->currentMessage(), QString());
        QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));

        window.findChild<QSlider*>(QStringLiteral("distSigmaSlider"))->setValue(11);
        QTRY_VERIFY(window.statusBar()->currentMessage().startsWith(QStringLiteral("Filtering\u2026 ")));
        QTRY_VERIFY(window.statusBar()->currentMessage() != QStringLiteral("Filtering\u2026 0 %"));
        QVERIFY(window.statusBar()->currentMessage().endsWith(QStringLiteral(" %")));
        QCOMPARE(canvas->cursor().shape(), Qt::BusyCursor);
        // A save waiting for that pass says so; writing, it tells how far
        // it is, as Opening does.
        QStringList saving;
        connect(canvas, &moxelCanvas::statusChanged, this, [&saving](const QString& text) { saving << text; });
        canvas->saveImage(folder.filePath(QStringLiteral("result.png")));
        QTRY_COMPARE(window.statusBar()->currentMessage(), QStringLiteral("Saving result.png\u2026"));
        QVERIFY(settled(*canvas));
        QList<int> percents;
        const QRegularExpression written(QStringLiteral("^Saving result\\.png\u2026 (\\d+) %$"));
        for (const QString& text : saving) {
            if (const QRegularExpressionMatch match = written.match(text); match.hasMatch())
                percents << match.captured(1).toInt();
        }
        QVERIFY(std::is_sorted(percents.begin(), percents.end()));
        // Builds without libpng write PNGs with Qt's writer, which tells only its end.
        if (canWritePngRows()) {
            QVERIFY2(percents.size() >= 2, qPrintable(saving.join(QStringLiteral(" | "))));
            QVERIFY(percents.first() < 100);
        }
        // Once written, the bar says so until the next work.
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Saved result.png"));
        QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
        QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("result.png"))));
    }

    // Closing the window while a pass runs ends the program with code 0;
    // the pass stops at its next band instead of running to its end.
    void closingDuringAPassEndsAtOnce()
    {
        auto window = std::make_unique<moxelFilterWindow>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* canvas = window->findChild<moxelCanvas*>();
        QVERIFY(showPicture(*canvas, picture));
        slowBands slow(std::chrono::milliseconds(20));
        canvas->setBandProbe(slow.probe());

        window->findChild<QSlider*>(QStringLiteral("distSigmaSlider"))->setValue(15);
        QTRY_VERIFY(slow.begun.load() > 0);
        const int exitCode = exitCodeAfter([&window] { window->close(); });
        QCOMPARE(exitCode, 0);
        window.reset();  // stops the worker and waits for it
        QVERIFY2(slow.begun.load() < bandsPerFullPass / 2, qPrintable(QString::number(slow.begun.load())));
    }
};

QTEST_MAIN(tst_responsive)
#include "tst_responsive.moc"
