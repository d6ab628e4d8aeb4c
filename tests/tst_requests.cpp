// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Nothing a user asks for is lost: whatever the timing, Opens, control
// changes and Saves take effect as if each ran to its end before the next
// began. The screen shows the last picture that opened, filtered with the
// values the controls show; each Save writes the picture opened before it,
// filtered with the values of its moment; after a failure the controls go
// back to the values of the picture on screen; and closing the window waits
// for a pending Save.
#include "canvasSettle.h"
#include "fullPass.h"
#include "modalDriver.h"
#include "moxelCanvas.h"
#include "moxelFilterWindow.h"
#include "syntheticPhoto.h"
#include "windowCommands.h"

#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSlider>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

namespace {

// One thing a user does. Opens name a file of the fixture folder: good ones
// ("good1.png", "good2.bmp", ...) or ones that cannot be opened ("missing.png",
// "folder.png", "notes.png").
struct request {
    enum kind { open, save, distSigma, edgeThreshold, quantizeLevels, toQuantize } what;
    QString file;
    int value = 0;
};

// The pictures and files the requests name, in a folder of their own.
class fixtureFolder {
public:
    fixtureFolder()
    {
        const QSize sizes[] = {{48, 120}, {37, 90}, {64, 64}, {5, 3}};
        for (int i = 0; i < int(std::size(sizes)); ++i) {
            const QString name = QStringLiteral("good%1.%2").arg(i + 1).arg(i % 2 ? QStringLiteral("bmp") : QStringLiteral("png"));
            syntheticPhoto(sizes[i].width(), sizes[i].height(), unsigned(i + 7)).save(path(name));
            goodFiles << name;
        }
        QDir(dir.path()).mkdir(QStringLiteral("folder.png"));
        QFile notes(path(QStringLiteral("notes.png")));
        if (notes.open(QIODevice::WriteOnly))
            notes.write("not a picture\n");
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    bool isGood(const QString& name) const { return goodFiles.contains(name); }

    QTemporaryDir dir;
    QStringList goodFiles;
    const QStringList badFiles { QStringLiteral("missing.png"), QStringLiteral("folder.png"), QStringLiteral("notes.png") };
};

// What the requests must give, worked out one after another.
struct expectedOutcome {
    QImage picture;                 // the last picture that opened
    filterParameters parameters;    // the values the controls show
    QList<QImage> saves;            // what each Save writes; null: nothing
    int refusedOpens = 0;
};

// A Save belongs to the picture of the Open before it while that Open is
// pending: `toldAtSaves` holds, for each Save, how many refusals the canvas
// had told when it was asked. A Save behind a refusal not yet told is refused.
expectedOutcome expectedFrom(const QList<request>& requests, const fixtureFolder& files,
                             const filterParameters& start, const QList<int>& toldAtSaves)
{
    expectedOutcome outcome;
    outcome.parameters = start;
    bool latestOpenRefused = false;
    for (const request& r : requests) {
        switch (r.what) {
        case request::open:
            latestOpenRefused = !files.isGood(r.file);
            if (files.isGood(r.file))
                outcome.picture = QImage(files.path(r.file));
            else
                ++outcome.refusedOpens;
            break;
        case request::save: {
            const bool behindRefusal = latestOpenRefused && toldAtSaves.at(outcome.saves.size()) < outcome.refusedOpens;
            outcome.saves << (outcome.picture.isNull() || behindRefusal
                                  ? QImage()
                                  : fullPass(outcome.picture, outcome.parameters));
            break;
        }
        case request::distSigma:
            outcome.parameters.distSigma = r.value;
            break;
        case request::edgeThreshold:
            outcome.parameters.edgeThreshold = r.value;
            break;
        case request::quantizeLevels:
            outcome.parameters.quantizeLevels = r.value;
            break;
        case request::toQuantize:
            outcome.parameters.toQuantize = r.value != 0;
            break;
        }
    }
    return outcome;
}

QString describe(const request& r)
{
    switch (r.what) {
    case request::open:
        return QStringLiteral("open %1").arg(r.file);
    case request::save:
        return QStringLiteral("save");
    case request::distSigma:
        return QStringLiteral("distance %1").arg(r.value);
    case request::edgeThreshold:
        return QStringLiteral("threshold %1").arg(r.value);
    case request::quantizeLevels:
        return QStringLiteral("levels %1").arg(r.value);
    case request::toQuantize:
        return QStringLiteral("quantize %1").arg(r.value);
    }
    return {};
}

// Sends the requests to the canvas, each after `pace` has chosen how long to
// let the worker run; returns the files the Saves were given, and in
// `toldAtSaves` how many refusals `refused` had heard at each Save.
template <typename Pace>
QStringList send(moxelCanvas& canvas, const QList<request>& requests, const fixtureFolder& files,
                 const QString& saveFolder, const QSignalSpy& refused, QList<int>* toldAtSaves, Pace pace)
{
    QStringList saved;
    for (const request& r : requests) {
        switch (r.what) {
        case request::open:
            canvas.openFile(files.path(r.file));
            break;
        case request::save:
            saved << QDir(saveFolder).filePath(QStringLiteral("saved%1.png").arg(saved.size()));
            *toldAtSaves << int(refused.count());
            canvas.saveImage(saved.last());
            break;
        case request::distSigma:
            QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, r.value));
            break;
        case request::edgeThreshold:
            QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, r.value));
            break;
        case request::quantizeLevels:
            QMetaObject::invokeMethod(&canvas, "setQuantizeLevels", Q_ARG(int, r.value));
            break;
        case request::toQuantize:
            QMetaObject::invokeMethod(&canvas, "setToQuantize", Q_ARG(bool, r.value != 0));
            break;
        }
        pace();
    }
    return saved;
}

// Checks the settled canvas and the saved files against the outcome; an
// empty string when all agree.
QString disagreement(const moxelCanvas& canvas, const expectedOutcome& expected, const QStringList& saved,
                     int refusedOpens, int failedSaves)
{
    if (canvas.parameters() != expected.parameters)
        return QStringLiteral("the stored values differ from the controls'");
    if (expected.picture.isNull() != canvas.resultImage().isNull())
        return QStringLiteral("a picture is shown where none opened, or none where one did");
    if (!expected.picture.isNull()) {
        if (canvas.resultParameters() != expected.parameters)
            return QStringLiteral("the picture on screen was made with other values");
        if (canvas.resultImage() != fullPass(expected.picture, expected.parameters))
            return QStringLiteral("the picture on screen is not the last one opened");
    }
    if (refusedOpens != expected.refusedOpens)
        return QStringLiteral("%1 Opens refused, %2 expected").arg(refusedOpens).arg(expected.refusedOpens);
    int expectedFailures = 0;
    for (int i = 0; i < saved.size(); ++i) {
        const QImage written(saved.at(i));
        if (expected.saves.at(i).isNull()) {
            ++expectedFailures;
            if (!written.isNull())
                return QStringLiteral("save %1 wrote a file with no picture open").arg(i);
        } else if (written.convertToFormat(QImage::Format_RGB888) != expected.saves.at(i)) {
            return QStringLiteral("save %1 wrote another picture or other values").arg(i);
        }
    }
    if (failedSaves != expectedFailures)
        return QStringLiteral("%1 saves failed, %2 expected").arg(failedSaves).arg(expectedFailures);
    return {};
}

QList<request> parse(const QString& script)
{
    QList<request> requests;
    for (const QString& part : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList words = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString& verb = words.at(0);
        if (verb == QLatin1String("open"))
            requests << request { request::open, words.at(1) };
        else if (verb == QLatin1String("save"))
            requests << request { request::save, {} };
        else if (verb == QLatin1String("distance"))
            requests << request { request::distSigma, {}, words.at(1).toInt() };
        else if (verb == QLatin1String("threshold"))
            requests << request { request::edgeThreshold, {}, words.at(1).toInt() };
        else if (verb == QLatin1String("levels"))
            requests << request { request::quantizeLevels, {}, words.at(1).toInt() };
        else
            requests << request { request::toQuantize, {}, words.at(1).toInt() };
    }
    return requests;
}

// Shows the window and, when a picture is named, opens it and waits for its
// result; the window's canvas, or null when either did not happen.
moxelCanvas* showWindow(moxelFilterWindow& window, const QString& picture = {})
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    auto* canvas = window.findChild<moxelCanvas*>();
    if (!picture.isEmpty()) {
        canvas->openFile(picture);
        if (!settled(*canvas))
            return nullptr;
    }
    return canvas;
}

// Makes every band of every pass take `delay` microseconds while set, so
// that later requests arrive while a pass runs.
struct slowBands {
    std::function<void()> probe()
    {
        return [this] {
            ++begun;
            if (const int us = delay.load())
                std::this_thread::sleep_for(std::chrono::microseconds(us));
        };
    }
    std::atomic<int> delay { 0 };
    std::atomic<int> begun { 0 };
};

} // namespace

class tst_requests : public QObject {
    Q_OBJECT

private slots:
    // Sequences that once showed or saved the wrong picture, each sent at
    // once while a slow pass runs, so that every request after the first
    // arrives while the worker is busy.
    void sequencesWhileBusy_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("open, save, open: the save writes the first")
            << "open good1.png; save; open good2.bmp";
        QTest::newRow("a refused open right after a good one")
            << "open good1.png; open good2.bmp; open missing.png";
        QTest::newRow("a change, then a refused open")
            << "open good1.png; threshold 30; open notes.png; save";
        QTest::newRow("a first picture cut short by a refused open and a change")
            << "open good2.bmp; open folder.png; levels 4; save";
        QTest::newRow("a refused open before saves: they are refused with it")
            << "open good4.png; open good3.bmp; open missing.png; save; distance 5; save";
        QTest::newRow("nothing opened: the save writes nothing")
            << "open missing.png; threshold 12; save";
    }
    void sequencesWhileBusy()
    {
        QFETCH(QString, script);
        const fixtureFolder files;
        const QList<request> requests = parse(script);
        moxelCanvas canvas;
        canvas.resize(30, 20);
        slowBands slow;
        slow.delay = 3000;
        canvas.setBandProbe(slow.probe());
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
        QSignalSpy saves(&canvas, &moxelCanvas::saveFinished);

        QList<int> toldAtSaves;
        const QStringList saved = send(canvas, requests, files, files.dir.path(), refused, &toldAtSaves, [] {});
        QVERIFY(settled(canvas));
        int failedSaves = 0;
        for (const QList<QVariant>& save : saves)
            failedSaves += save.at(1).toBool() ? 0 : 1;
        QCOMPARE(saves.count(), saved.size());
        const QString wrong = disagreement(canvas, expectedFrom(requests, files, {}, toldAtSaves), saved,
                                           int(refused.count()), failedSaves);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Levels changed while a pass runs, the threshold changed before that
    // pass ends, then a distance whose pass fails: the controls, the stored
    // values and the picture on screen agree again, on the values of the
    // picture on screen, and the next change builds on them.
    void failedChangeTakesTheControlsBack()
    {
        const fixtureFolder files;
        moxelFilterWindow window;
        auto* canvas = showWindow(window, files.path(QStringLiteral("good1.png")));
        QVERIFY(canvas);
        const filterParameters shown = canvas->resultParameters();
        // The first band of the levels pass waits until the later changes are made.
        std::atomic<bool> failing { false };
        std::atomic<int> begun { 0 };
        QSemaphore firstBand;
        canvas->setBandProbe([&] {
            if (++begun == 1)
                firstBand.acquire();
            if (failing.load())
                throw std::bad_alloc();
        });
        QSignalSpy failures(canvas, &moxelCanvas::filterFailed);
        modalDriver boxes({pressReturn()});
        const auto slider = [&](const char* name) { return window.findChild<QSlider*>(QLatin1String(name)); };

        slider("quantizeLevelsSlider")->setValue(6);
        QTRY_VERIFY(begun.load() >= 1);
        slider("edgeThresholdSlider")->setValue(100);
        slider("distSigmaSlider")->setValue(15);
        failing = true;
        firstBand.release();
        QVERIFY(settled(*canvas));
        failing = false;
        QCOMPARE(failures.count(), 1);
        QTRY_VERIFY(boxes.allAnswered());
        QCOMPARE(boxes.seen.front().text, QStringLiteral("Not enough memory to filter this picture."));

        QCOMPARE(canvas->parameters(), shown);
        QCOMPARE(canvas->resultParameters(), shown);
        QCOMPARE(slider("distSigmaSlider")->value(), shown.distSigma);
        QCOMPARE(slider("edgeThresholdSlider")->value(), shown.edgeThreshold);
        QCOMPARE(slider("quantizeLevelsSlider")->value(), shown.quantizeLevels);
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("label_9"))->text(), QString::number(shown.quantizeLevels));
        QCOMPARE(window.findChild<QLabel*>(QStringLiteral("label_4"))->text(), QString::number(shown.distSigma));

        slider("edgeThresholdSlider")->setValue(90);
        QVERIFY(settled(*canvas));
        filterParameters expected = shown;
        expected.edgeThreshold = 90;
        QCOMPARE(canvas->resultImage(), fullPass(QImage(files.path(QStringLiteral("good1.png"))), expected));
    }

    // Open b; a change stops its first pass; that pass then fails: b is
    // refused, the picture before it stays for the screen, the next change
    // and Save alike; and the box about b comes once the status bar and
    // the cursor have settled.
    void pictureRefusedAfterItsPassFailsIsNotKept()
    {
        const fixtureFolder files;
        moxelFilterWindow window;
        auto* canvas = showWindow(window, files.path(QStringLiteral("good1.png")));
        QVERIFY(canvas);
        // The first band of b's first pass waits until the change is made;
        // the band after it, the first of the change's pass, fails.
        std::atomic<int> begun { 0 };
        QSemaphore firstBand;
        canvas->setBandProbe([&] {
            const int band = ++begun;
            if (band == 1)
                firstBand.acquire();
            if (band == 2)
                throw std::bad_alloc();
        });
        QString statusAtBox = QStringLiteral("(no box)");
        bool busyAtBox = true;
        connect(canvas, &moxelCanvas::openFailed, this, [&] {
            statusAtBox = window.statusBar()->currentMessage();
            busyAtBox = canvas->testAttribute(Qt::WA_SetCursor);
        });
        QSignalSpy refused(canvas, &moxelCanvas::openFailed);
        modalDriver boxes({pressReturn()});

        canvas->openFile(files.path(QStringLiteral("good2.bmp")));
        QTRY_VERIFY(begun.load() >= 1);
        window.findChild<QSlider*>(QStringLiteral("edgeThresholdSlider"))->setValue(50);
        firstBand.release();
        QVERIFY(settled(*canvas));

        QCOMPARE(refused.count(), 1);
        QTRY_VERIFY(boxes.allAnswered());
        QVERIFY(boxes.seen.front().text.startsWith(QStringLiteral("Cannot load ")));
        QCOMPARE(refused.at(0).at(0).toString(), files.path(QStringLiteral("good2.bmp")));
        QCOMPARE(refused.at(0).at(1).toString(), QStringLiteral("Not enough memory to filter this picture."));
        QCOMPARE(statusAtBox, QString());
        QVERIFY(!busyAtBox);
        filterParameters expected;
        expected.edgeThreshold = 50;
        const QImage before(files.path(QStringLiteral("good1.png")));
        QCOMPARE(canvas->resultImage(), fullPass(before, expected));
        const QString path = files.path(QStringLiteral("saved.png"));
        canvas->saveImage(path);
        QVERIFY(settled(*canvas));
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), fullPass(before, expected));
    }

    // Save chosen while a long pass runs, then Close: the window says what it
    // saves, writes the file and only then closes, with exit code 0.
    void closingWaitsForAPendingSave()
    {
        const fixtureFolder files;
        auto window = std::make_unique<moxelFilterWindow>();
        auto* canvas = showWindow(*window, files.path(QStringLiteral("good1.png")));
        QVERIFY(canvas);
        slowBands slow;
        slow.delay = 250000;
        canvas->setBandProbe(slow.probe());

        window->findChild<QSlider*>(QStringLiteral("distSigmaSlider"))->setValue(13);
        const QString path = files.path(QStringLiteral("before closing.png"));
        canvas->saveImage(path);
        QStringList statusWhileClosing;
        connect(canvas, &moxelCanvas::statusChanged, this, [&](const QString& text) {
            if (!text.isEmpty() && !window->isHidden())
                statusWhileClosing << text;
        });
        const int exitCode = exitCodeAfter([&] { window->close(); });
        QCOMPARE(exitCode, 0);
        QVERIFY2(statusWhileClosing.contains(QStringLiteral("Saving before closing.png\u2026")),
                 qPrintable(statusWhileClosing.join(QStringLiteral(" | "))));
        QVERIFY(!window->isVisible());
        filterParameters expected;
        expected.distSigma = 13;
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888),
                 fullPass(QImage(files.path(QStringLiteral("good1.png"))), expected));
    }

    // A JPEG cut short opens as far as it could be read, and the status bar
    // says that what is shown is not the whole picture.
    void damagedPictureIsShownAndSaidToBe()
    {
        const fixtureFolder files;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && syntheticPhoto(64, 256, 3).save(&buffer, "JPEG"));
        QFile cut(files.path(QStringLiteral("cut.jpg")));
        QVERIFY(cut.open(QIODevice::WriteOnly) && cut.write(jpeg.left(jpeg.size() / 2)) > 0);
        cut.close();
        moxelFilterWindow window;
        auto* canvas = showWindow(window);
        QVERIFY(canvas);
        QSignalSpy refused(canvas, &moxelCanvas::openFailed);

        canvas->openFile(cut.fileName());
        QVERIFY(settled(*canvas));
        QCOMPARE(refused.count(), 0);
        QVERIFY(canvas->hasImage());
        const QString status = window.statusBar()->currentMessage();
        QVERIFY2(status.startsWith(QStringLiteral("cut.jpg is damaged: "))
                     && status.endsWith(QStringLiteral("; the part that could be read is shown.")),
                 qPrintable(status));
    }

    // Random sequences of good and refused Opens, control changes and Saves,
    // sent at random moments (at once, after the events so far, after a short
    // wait, or once all is done) while bands are slowed down at random.
    void randomSequencesAgreeWithTheirOrder()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        const fixtureFolder files;
        moxelCanvas canvas;
        canvas.resize(32, 24);
        slowBands slow;
        canvas.setBandProbe(slow.probe());
        const QStringList allFiles = files.goodFiles + files.badFiles;

        for (int sequence = 0; sequence < 250; ++sequence) {
            QList<request> requests;
            // Each sequence starts from a fresh picture, so that earlier sequences do not count.
            requests << request { request::open, files.goodFiles.at(random.bounded(int(files.goodFiles.size()))) };
            const int length = random.bounded(1, 9);
            for (int i = 0; i < length; ++i) {
                switch (random.bounded(6)) {
                case 0:
                    requests << request { request::open, allFiles.at(random.bounded(int(allFiles.size()))) };
                    break;
                case 1:
                    requests << request { request::save, {} };
                    break;
                case 2:
                    requests << request { request::distSigma, {}, 1 + 2 * random.bounded(1, 8) };
                    break;
                case 3:
                    requests << request { request::edgeThreshold, {}, random.bounded(1, 301) };
                    break;
                case 4:
                    requests << request { request::quantizeLevels, {}, random.bounded(1, 20) };
                    break;
                default:
                    requests << request { request::toQuantize, {}, int(random.bounded(2)) };
                    break;
                }
            }
            // The values carry over from the sequence before.
            const filterParameters start = canvas.parameters();
            QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
            QSignalSpy saves(&canvas, &moxelCanvas::saveFinished);
            QTemporaryDir saveFolder;
            QStringList steps;
            for (const request& r : requests)
                steps << describe(r);
            const QString where = QStringLiteral("seed %1, sequence %2: %3").arg(seed).arg(sequence).arg(steps.join(QStringLiteral("; ")));

            QList<int> toldAtSaves;
            const QStringList saved = send(canvas, requests, files, saveFolder.path(), refused, &toldAtSaves, [&] {
                slow.delay = random.bounded(3) == 0 ? random.bounded(100, 2000) : 0;
                pauseAtRandom(random, canvas);
            });
            slow.delay = 0;
            QVERIFY2(settled(canvas), qPrintable(where));
            int failedSaves = 0;
            for (const QList<QVariant>& save : saves)
                failedSaves += save.at(1).toBool() ? 0 : 1;
            const expectedOutcome expected = expectedFrom(requests, files, start, toldAtSaves);
            const QString wrong = disagreement(canvas, expected, saved, int(refused.count()), failedSaves);
            QVERIFY2(wrong.isEmpty(), qPrintable(where + QStringLiteral(": ") + wrong));
        }
    }
};

QTEST_MAIN(tst_requests)
#include "tst_requests.moc"
