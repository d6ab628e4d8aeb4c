// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which picture the window shows and saves when an Open fails while the
// picture before it is still being filtered, or while a Save waits behind
// it: the picture the user asked for last that could be opened, and never
// another picture under the new one's name.
#include "canvasSettle.h"
#include "fileJob.h"
#include "fullPass.h"
#include "moxelCanvas.h"
#include "syntheticPhoto.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

namespace {

// How the later Open fails: its file is no picture (refused before any
// decoding), our JPEG decoder writes rows and then gives up (a second frame
// header in the middle of the data) and Qt's reader cannot read it either,
// or it is read but its first pass runs out of memory.
enum class failure { unreadable, decoderGivesUp, firstPassFails };

QByteArray jpegOf(const QImage& picture)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.write(picture);
    return buffer.data();
}

// The JPEG with a copy of its frame header half-way through its scan.
QByteArray withSecondFrameHeader(QByteArray jpeg)
{
    const qsizetype frame = jpeg.indexOf(QByteArray("\xff\xc0", 2));
    const int length = (uchar(jpeg[frame + 2]) << 8) | uchar(jpeg[frame + 3]);
    const QByteArray header = jpeg.mid(frame, 2 + length);
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    qsizetype at = (scan + jpeg.size()) / 2;
    while (jpeg[at - 1] == char(0xff))
        ++at;
    jpeg.insert(at, header);
    return jpeg;
}

// The failing file's path, written in `folder`.
QString failingFile(const QTemporaryDir& folder, failure kind)
{
    const char* const names[] = { "notes.jpg", "failing.jpg", "failing.png" };
    const QString path = folder.filePath(QLatin1String(names[int(kind)]));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    switch (kind) {
    case failure::unreadable:
        file.write("These are notes, not a picture.\n");
        break;
    case failure::decoderGivesUp:
        file.write(withSecondFrameHeader(jpegOf(syntheticPhoto(64, 96, 5))));
        break;
    case failure::firstPassFails:
        syntheticPhoto(36, 20, 6).save(&file, "PNG");
        break;
    }
    return path;
}

QString saved(const QTemporaryDir& folder, const QImage& picture, const QString& name)
{
    const QString path = folder.filePath(name);
    return picture.save(path) ? path : QString();
}

// The files a random sequence opens: each kind of picture and of failure.
struct sequenceFiles {
    explicit sequenceFiles(const QTemporaryDir& folder)
    {
        const QByteArray damaged = jpegOf(syntheticPhoto(56, 120, 8));
        paths << saved(folder, syntheticPhoto(40, 30, 2), QStringLiteral("small.png"))
              << saved(folder, syntheticPhoto(48, 640, 31), QStringLiteral("large.png"))
              << failingFile(folder, failure::unreadable)
              << failingFile(folder, failure::decoderGivesUp)
              << folder.filePath(QStringLiteral("damaged.jpg"));
        QFile cut(paths.last());
        if (!cut.open(QIODevice::WriteOnly) || cut.write(damaged.left(damaged.size() * 3 / 5)) <= 0)
            paths.clear();
    }
    bool refused(const QString& path) const { return path == paths.at(2) || path == paths.at(3); }
    QStringList paths;
};

void addFailures()
{
    QTest::addColumn<failure>("kind");
    QTest::newRow("unreadable") << failure::unreadable;
    QTest::newRow("decoder gives up") << failure::decoderGivesUp;
    QTest::newRow("first pass fails") << failure::firstPassFails;
}

} // namespace

Q_DECLARE_METATYPE(failure)

class tst_pictureorder : public QObject {
    Q_OBJECT

private slots:
    // A picture whose first pass a later Open stopped waits for its result;
    // that Open fails in any of its ways: the waiting picture is shown and
    // saved, whether or not a picture was on screen before it.
    void failedOpenLeavesThePictureStillFiltered_data()
    {
        QTest::addColumn<failure>("kind");
        QTest::addColumn<bool>("shownBefore");
        for (const bool shownBefore : { false, true }) {
            const char* before = shownBefore ? "after a picture" : "first";
            QTest::addRow("unreadable, %s", before) << failure::unreadable << shownBefore;
            QTest::addRow("decoder gives up, %s", before) << failure::decoderGivesUp << shownBefore;
            QTest::addRow("first pass fails, %s", before) << failure::firstPassFails << shownBefore;
        }
    }
    void failedOpenLeavesThePictureStillFiltered()
    {
        QFETCH(failure, kind);
        QFETCH(bool, shownBefore);
        QTemporaryDir folder;
        // 640 rows: 40 bands in a full pass, time enough to be stopped.
        const QString large = saved(folder, syntheticPhoto(48, 640, 31), QStringLiteral("large.png"));
        const QString small = saved(folder, syntheticPhoto(40, 30, 2), QStringLiteral("small.png"));
        const QString failing = failingFile(folder, kind);
        QVERIFY(!large.isEmpty() && !small.isEmpty() && !failing.isEmpty());
        moxelCanvas canvas;
        canvas.resize(40, 40);
        if (shownBefore)
            QVERIFY(showPicture(canvas, QImage(small)));

        // Pass 1, the large picture's first: held at its first band until
        // the failing Open is sent. Pass 2 is the failing picture's own
        // first pass where it has one.
        const int passesBefore = canvas.passesStarted();
        std::atomic<bool> held { false };
        QSemaphore inFirstPass, openSent;
        canvas.setBandProbe([&] {
            const int pass = canvas.passesStarted() - passesBefore;
            if (pass == 1 && !held.exchange(true)) {
                inFirstPass.release();
                openSent.acquire();
            } else if (pass == 2 && kind == failure::firstPassFails) {
                throw std::bad_alloc();
            }
        });
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
        QSignalSpy opened(&canvas, &moxelCanvas::pictureOpened);
        QSignalSpy saves(&canvas, &moxelCanvas::saveFinished);

        canvas.openFile(large);
        QVERIFY(inFirstPass.tryAcquire(1, 30000));
        canvas.openFile(failing);
        openSent.release();
        QVERIFY(settled(canvas));

        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), failing);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), large);
        const QImage expected = fullPass(QImage(large));
        QCOMPARE(canvas.resultImage(), expected);
        QCOMPARE(canvas.pictureFile(), large);

        const QString path = folder.filePath(QStringLiteral("large-cartoon.png"));
        canvas.saveImage(path);
        QVERIFY(settled(canvas));
        QCOMPARE(saves.count(), 1);
        QVERIFY(saves.at(0).at(1).toBool());
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), expected);
    }

    // A Save asked while an Open is pending writes that Open's picture: when
    // the Open fails, the Save fails with it and writes nothing, and the
    // picture before stays on screen.
    void saveBehindARefusedOpenIsRefused_data() { addFailures(); }
    void saveBehindARefusedOpenIsRefused()
    {
        QFETCH(failure, kind);
        QTemporaryDir folder;
        const QImage before = syntheticPhoto(40, 30, 2);
        const QString failing = failingFile(folder, kind);
        QVERIFY(!failing.isEmpty());
        moxelCanvas canvas;
        canvas.resize(40, 40);
        QVERIFY(showPicture(canvas, before));
        const int passesBefore = canvas.passesStarted();
        canvas.setBandProbe([&] {
            if (kind == failure::firstPassFails && canvas.passesStarted() - passesBefore == 1)
                throw std::bad_alloc();
        });
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
        QSignalSpy saves(&canvas, &moxelCanvas::saveFinished);

        canvas.openFile(failing);
        const QString path = folder.filePath(QStringLiteral("failing-cartoon.png"));
        canvas.saveImage(path);
        QVERIFY(settled(canvas));

        QCOMPARE(refused.count(), 1);
        QCOMPARE(saves.count(), 1);
        QCOMPARE(saves.at(0).at(0).toString(), path);
        QVERIFY(!saves.at(0).at(1).toBool());
        const QString reason = saves.at(0).at(2).toString();
        QVERIFY2(reason.startsWith(QFileInfo(failing).fileName() + QStringLiteral(" could not be opened.")),
                 qPrintable(reason));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(canvas.resultImage(), fullPass(before));

        // The picture on screen is saved as before once it is asked for again.
        canvas.saveImage(path);
        QVERIFY(settled(canvas));
        QCOMPARE(saves.count(), 2);
        QVERIFY(saves.at(1).at(1).toBool());
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), fullPass(before));
    }

    // Random Opens (small, large, refused before decoding, refused once
    // decoded, damaged), control changes and Saves at random moments, with
    // passes slowed at random: every Save writes what the batch tool writes
    // for the picture the window named for it and the values of its moment,
    // or is refused when that picture's Open was.
    void randomSequencesSaveWhatTheBatchToolWrites()
    {
        constexpr quint32 seed = 0x736176;
        constexpr int sequences = 300;
        QTemporaryDir folder;
        const sequenceFiles files(folder);
        QVERIFY(files.paths.size() == 5);
        QRandomGenerator random(seed);
        int saves = 0, matched = 0, refusals = 0, nothingOpened = 0;
        for (int sequence = 0; sequence < sequences; ++sequence) {
            QStringList steps;
            const auto where = [&] {
                return QStringLiteral("seed %1, sequence %2: %3").arg(seed).arg(sequence).arg(steps.join(", "));
            };
            moxelCanvas canvas;
            canvas.resize(32, 24);
            std::atomic<int> delayMicroseconds { 0 };
            canvas.setBandProbe([&] {
                if (const int delay = delayMicroseconds.load())
                    std::this_thread::sleep_for(std::chrono::microseconds(delay));
            });
            QSignalSpy answers(&canvas, &moxelCanvas::saveFinished);
            // Each Save: its file, the picture the window said it writes, the values.
            struct askedSave {
                QString output, picture;
                filterParameters values;
            };
            QList<askedSave> asked;
            const int length = random.bounded(2, 11);
            for (int step = 0; step < length; ++step) {
                delayMicroseconds = random.bounded(3) == 0 ? random.bounded(100, 1500) : 0;
                switch (step == 0 ? 0 : random.bounded(6)) {
                case 0:
                case 1: {
                    // Pictures twice as often as each failure.
                    const int pick = random.bounded(8);
                    const QString path = files.paths.at(pick < 6 ? std::array { 0, 1, 4 }[size_t(pick / 2)] : pick - 4);
                    steps << QStringLiteral("open %1").arg(QFileInfo(path).fileName());
                    canvas.openFile(path);
                    break;
                }
                case 2: {
                    const int value = 2 * random.bounded(1, 6) + 1;
                    steps << QStringLiteral("distSigma %1").arg(value);
                    QVERIFY(QMetaObject::invokeMethod(&canvas, "setDistSigma", Q_ARG(int, value)));
                    break;
                }
                case 3: {
                    const int value = random.bounded(0, 256);
                    steps << QStringLiteral("threshold %1").arg(value);
                    QVERIFY(QMetaObject::invokeMethod(&canvas, "setEdgeThreshold", Q_ARG(int, value)));
                    break;
                }
                case 4:
                case 5: {
                    const QString output = folder.filePath(QStringLiteral("saved-%1-%2.png").arg(sequence).arg(step));
                    steps << QStringLiteral("save");
                    asked.append({ output, canvas.pictureFile(), canvas.parameters() });
                    canvas.saveImage(output);
                    break;
                }
                }
                QVERIFY2(pauseAtRandom(random, canvas), qPrintable(where()));
            }
            QVERIFY2(settled(canvas), qPrintable(where()));
            QVERIFY2(answers.count() == asked.size(), qPrintable(where()));
            for (qsizetype i = 0; i < asked.size(); ++i) {
                const askedSave& save = asked.at(i);
                const bool written = answers.at(i).at(1).toBool();
                ++saves;
                if (save.picture.isEmpty() || files.refused(save.picture)) {
                    QVERIFY2(!written && !QFile::exists(save.output), qPrintable(where()));
                    ++(save.picture.isEmpty() ? nothingOpened : refusals);
                    continue;
                }
                QVERIFY2(written, qPrintable(where() + QStringLiteral(": ") + answers.at(i).at(2).toString()));
                const QString batchOutput = folder.filePath(QStringLiteral("batch.png"));
                const std::optional<QString> failed = filterFile(save.picture, batchOutput, save.values, true);
                QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
                QVERIFY2(QImage(save.output) == QImage(batchOutput),
                         qPrintable(where() + QStringLiteral(": save %1 of %2").arg(i).arg(save.picture)));
                ++matched;
            }
        }
        qInfo("%d sequences, %d saves: %d matched the batch tool, %d refused with their Open, %d with nothing opened",
              sequences, saves, matched, refusals, nothingOpened);
    }
};

QTEST_MAIN(tst_pictureorder)
#include "tst_pictureorder.moc"
