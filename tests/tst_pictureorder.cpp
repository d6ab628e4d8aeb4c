// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Which picture the window shows and saves when an Open fails while the
// picture before it is still being filtered, or while a Save waits behind
// it: the picture the user asked for last that could be opened, and never
// another picture under the new one's name.
#include "canvasSettle.h"
#include "fullPass.h"
#include "moxelCanvas.h"
#include "syntheticPhoto.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <new>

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
    const QString path = folder.filePath(kind == failure::firstPassFails ? QStringLiteral("failing.png")
                                                                          : QStringLiteral("failing.jpg"));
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
};

QTEST_MAIN(tst_pictureorder)
#include "tst_pictureorder.moc"
