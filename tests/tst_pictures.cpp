// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Every kind of file a user may pick: the pictures filter at their working
// size without a word on stderr; the damaged ones are refused and leave the
// picture already on the canvas as it was.
#include "hostileFiles.h"
#include "canvasSettle.h"
#include "moxelCanvas.h"
#include "peakMemory.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "referenceFilter.h"
#include "syntheticPhoto.h"
#include "warningWatch.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

cv::Mat bgraView(const QImage& rgb32)
{
    return cv::Mat(rgb32.height(), rgb32.width(), CV_8UC4, const_cast<uchar*>(rgb32.constBits()),
        static_cast<size_t>(rgb32.bytesPerLine()));
}

// Mean difference per channel, both pictures seen as opaque 32-bit RGB.
double meanDifference(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    return cv::norm(bgraView(x), bgraView(y), cv::NORM_L1) / (4.0 * x.width() * x.height());
}

QByteArray pngOf(const QImage& picture)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(picture);
    return buffer.data();
}

bool runsAsRoot()
{
#ifndef Q_OS_WIN
    return geteuid() == 0;
#else
    return false;
#endif
}

// What the Open command does with a file, waiting until it has run: only a
// picture that was read reaches the canvas.
bool openInto(moxelCanvas& canvas, const QString& path)
{
    canvas.openFile(path);
    return settled(canvas);
}

QImage withVaryingAlpha(QImage picture)
{
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (picture.pixel(x, y) & 0x00ffffffu) | uint((x * 37 + y * 11) % 256) << 24);
    return picture;
}

QImage flatPicture(QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

} // namespace

class tst_pictures : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    enum class scan { baseline, progressive };
    QString write(
        const QImage& picture, const QString& name, const char* format, int quality = -1, scan order = scan::baseline)
    {
        const QString path = dir.filePath(name);
        QImageWriter writer(path, format);
        writer.setQuality(quality);
        writer.setProgressiveScanWrite(order == scan::progressive);
        writer.write(picture);
        return path;
    }


private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // First on purpose: the peak resident size can only show an allocation
    // that goes beyond everything this process has used so far. The refusal
    // says why in words, and Qt never gets far enough to warn on its own.
    void hugeHeaderIsRefusedBeforeAnythingLargeIsAllocated_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxMegapixels");
        QTest::addColumn<QString>("reason");
        const auto tooLarge = [](int width, int height, int megapixels) {
            return QStringLiteral("The picture is too large: %1 \u00d7 %2 pixels (at most %3 megapixels).")
                .arg(width)
                .arg(height)
                .arg(megapixels);
        };
        // 30000 x 30000 in 32-bit RGB would be 3.4 GB.
        QTest::newRow("PNG claiming 30000 x 30000")
            << writeFileIn(dir.path(), "claims-30000.png", withClaimedSize(pngOf(syntheticPhoto(64, 48, 5)), 30000, 30000))
            << defaultMaxMegapixels << tooLarge(30000, 30000, defaultMaxMegapixels);
        // 16 bits per channel, 8 bytes a pixel: counted in pixels all the same.
        QTest::newRow("16-bit PNG claiming 20000 x 10000 under a 100-megapixel limit") << writeFileIn(dir.path(), "claims-16bit.png",
            withClaimedSize(pngOf(syntheticPhoto(16, 8, 6).convertToFormat(QImage::Format_RGBX64)), 20000, 10000))
                                                                                       << 100
                                                                                       << tooLarge(20000, 10000, 100);
        // Qt pads the missing rows: without the limit, 1 GB from 118 bytes.
        QTest::newRow("118-byte BMP claiming 16000 x 16000 under a 10-megapixel limit")
            << writeFileIn(dir.path(), "tiny.bmp", bmpClaiming(QSize(16000, 16000))) << 10 << tooLarge(16000, 16000, 10);
    }
    void hugeHeaderIsRefusedBeforeAnythingLargeIsAllocated()
    {
        QFETCH(QString, path);
        QFETCH(int, maxMegapixels);
        QFETCH(QString, reason);
        const long peakBefore = peakResidentKilobytes();
        warningWatch watch;
        QString refusal;
        QVERIFY(readPicture(path, &refusal, maxMegapixels).isNull());
        const QString complaint = watch.take();
        QVERIFY2(complaint.isEmpty(), qPrintable(complaint));
        QCOMPARE(refusal, reason);
        QVERIFY(peakResidentKilobytes() - peakBefore < 64 * 1024);
    }

    // The same pictures under the limit: read in full.
    void picturesUpToTheLimitAreRead_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxMegapixels");
        QTest::addColumn<QSize>("size");
        QTest::newRow("3-megapixel PNG, 3-megapixel limit")
            << writeFileIn(dir.path(), "three.png", flatPng(QSize(2000, 1500), qRgb(1, 2, 3))) << 3 << QSize(2000, 1500);
        QTest::newRow("118-byte BMP claiming 2000 x 1000, 2-megapixel limit")
            << writeFileIn(dir.path(), "tiny-2mp.bmp", bmpClaiming(QSize(2000, 1000))) << 2 << QSize(2000, 1000);
    }
    void picturesUpToTheLimitAreRead()
    {
        QFETCH(QString, path);
        QFETCH(int, maxMegapixels);
        QFETCH(QSize, size);
        QCOMPARE(readPicture(path, nullptr, maxMegapixels).size(), size);
    }

    void picturesFilterAtWorkingSize_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QImage>("written");
        QTest::addColumn<double>("tolerance"); // mean difference read vs written; negative: not compared
        QTest::addColumn<bool>("decoderMayWarn");

        const auto addPng = [&](const char* row, const QImage& picture, const char* kind) {
            QTest::newRow(row) << write(picture, QString::fromLatin1(row) + ".png", "PNG") << kind << picture << 0.0
                               << false;
        };
        addPng("1 x 1", syntheticPhoto(1, 1, 1), "png 8-bit type 2");
        addPng("1 x 9", syntheticPhoto(1, 9, 2), "png 8-bit type 2");
        addPng("9 x 1", syntheticPhoto(9, 1, 3), "png 8-bit type 2");
        addPng("2 x 2", syntheticPhoto(2, 2, 4), "png 8-bit type 2");
        addPng("width 13, one past a multiple of 4", syntheticPhoto(13, 7, 5), "png 8-bit type 2");
        addPng("width 14, two past", syntheticPhoto(14, 6, 6), "png 8-bit type 2");
        addPng("width 15, three past", syntheticPhoto(15, 5, 7), "png 8-bit type 2");
        addPng(
            "greyscale PNG", syntheticPhoto(21, 17, 8).convertToFormat(QImage::Format_Grayscale8), "png 8-bit type 0");
        addPng("palette PNG", syntheticPhoto(22, 13, 9).convertToFormat(QImage::Format_Indexed8), "png 8-bit type 3");
        addPng("monochrome PNG", syntheticPhoto(23, 11, 10).convertToFormat(QImage::Format_Mono), "png 1-bit type 3");
        addPng("16-bit PNG", syntheticPhoto(17, 9, 11).convertToFormat(QImage::Format_RGBX64), "png 16-bit type 2");
        addPng("PNG with alpha", withVaryingAlpha(syntheticPhoto(18, 10, 12)), "png 8-bit type 6");

        // JPEG loses detail (about 10 on this busy photo at quality 90, with
        // halved colour resolution); swapped channels would differ by 35 or more.
        const auto addJpeg = [&](const char* row, const QString& path, const char* kind, const QImage& picture) {
            QTest::newRow(row) << path << kind << picture << 15.0 << false;
        };
        const QImage photo = syntheticPhoto(40, 30, 13);
        addJpeg("progressive JPEG", write(photo, "progressive.jpg", "JPEG", 90, scan::progressive),
            "jpeg progressive 3", photo);
        const QImage grey = syntheticPhoto(33, 20, 14).convertToFormat(QImage::Format_Grayscale8);
        addJpeg("grey JPEG", write(grey, "grey.jpg", "JPEG", 90), "jpeg baseline 1", grey);
        // Made by an image editor in CMYK from one colour: Qt must turn its
        // inverted Adobe CMYK back into that colour.
        addJpeg("CMYK JPEG", QFINDTESTDATA("data/cmyk-16x8.jpg"), "jpeg baseline 4",
            flatPicture(QSize(16, 8), qRgb(200, 60, 30)));

        // Cut off in the middle of its data: the decoder says so and gives
        // back the rows it could read, the rest grey, as viewers show it.
        const QImage cut = syntheticPhoto(64, 48, 15);
        QByteArray jpeg = [&] {
            QFile f(write(cut, "whole.jpg", "JPEG", 90));
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        jpeg.truncate(jpeg.size() * 6 / 10);
        QTest::newRow("truncated JPEG") << writeFileIn(dir.path(), "truncated.jpg", jpeg) << "jpeg baseline 3" << cut << -1.0
                                        << true;

        const auto addBmp = [&](const char* row, const QImage& picture, const char* kind) {
            QTest::newRow(row) << write(picture, QString::fromLatin1(row) + ".bmp", "BMP") << kind << picture << 0.0
                               << false;
        };
        addBmp("8-bit BMP", syntheticPhoto(19, 7, 16).convertToFormat(QImage::Format_Indexed8), "bmp 8-bit");
        addBmp("24-bit BMP", syntheticPhoto(21, 5, 17), "bmp 24-bit");
        // Qt writes 24 bits whatever the picture; other programs write 32.
        const QImage bmpAlpha = withVaryingAlpha(syntheticPhoto(10, 6, 18));
        QTest::newRow("32-bit BMP") << writeFileIn(dir.path(), "32-bit.bmp", bmp32(bmpAlpha)) << "bmp 32-bit" << bmpAlpha << 0.0
                                    << false;
    }
    void picturesFilterAtWorkingSize()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QFETCH(QImage, written);
        QFETCH(double, tolerance);
        QFETCH(bool, decoderMayWarn);
        QCOMPARE(describePictureFile(path), kind); // the fixture is what its row claims

        warningWatch watch;
        const QImage picture = readPicture(path);
        const QString decoderOutput = watch.take();
        if (!decoderMayWarn)
            QVERIFY2(decoderOutput.isEmpty(), qPrintable(decoderOutput));
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), written.size());
        if (tolerance >= 0.0)
            QVERIFY2(meanDifference(picture, written) <= tolerance,
                qPrintable(QStringLiteral("differs by %1 on average").arg(meanDifference(picture, written))));

        moxelCanvas canvas;
        canvas.resize(50, 40);
        QVERIFY(showPicture(canvas, picture));
        const QString filterOutput = watch.take();
        QVERIFY2(filterOutput.isEmpty(), qPrintable(filterOutput));
        QCOMPARE(canvas.resultImage().size(), picture.size());
        QCOMPARE(canvas.displayImage().size(), canvas.size());
        QVERIFY(canvas.resultImage() == referenceFilter(picture, canvas.parameters()).resultImage);
    }

    void badFilesAreRefusedAndKeepThePicture_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("needsNonRoot");
        const QByteArray png = pngOf(syntheticPhoto(64, 48, 19));

        QTest::newRow("zero bytes") << writeFileIn(dir.path(), "empty.png", QByteArray()) << false;
        QTest::newRow("text named .png") << writeFileIn(dir.path(), "notes.png", "Shopping: bread, milk, a new camera.\n") << false;
        QTest::newRow("truncated PNG") << writeFileIn(dir.path(), "truncated.png", png.left(png.size() / 2)) << false;
        QTest::newRow("PNG claiming 30000 x 30000")
            << writeFileIn(dir.path(), "claims-30000.png", withClaimedSize(png, 30000, 30000)) << false;
        QTest::newRow("PNG claiming 100000 x 100000")
            << writeFileIn(dir.path(), "claims-100000.png", withClaimedSize(png, 100000, 100000)) << false;
        const QString gone = writeFileIn(dir.path(), "gone.png", png);
        QFile::remove(gone);
        QTest::newRow("file gone before loading") << gone << false;
        const QString locked = writeFileIn(dir.path(), "locked.png", png);
        QFile::setPermissions(locked, QFileDevice::WriteOwner);
        QTest::newRow("no read permission") << locked << true;
    }
    void badFilesAreRefusedAndKeepThePicture()
    {
        QFETCH(QString, path);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && runsAsRoot())
            QSKIP("root reads every file whatever its permissions");
#ifdef Q_OS_WIN
        // QFile::setPermissions on Windows only sets or clears the read-only
        // attribute: no file can be made unreadable to its owner that way.
        if (needsNonRoot)
            QSKIP("Windows has no POSIX read permission to take away");
#endif

        moxelCanvas canvas;
        canvas.resize(48, 32);
        QVERIFY(showPicture(canvas, syntheticPhoto(30, 20, 4)));
        const QImage resultBefore = canvas.resultImage().copy();
        const QImage displayBefore = canvas.displayImage().copy();
        const filterParameters parametersBefore = canvas.parameters();

        warningWatch watch; // the decoders' complaints are expected here
        QString reason;
        QVERIFY(readPicture(path, &reason).isNull());
        QVERIFY(!reason.isEmpty());
        QSignalSpy refused(&canvas, &moxelCanvas::openFailed);
        QVERIFY(openInto(canvas, path));
        QCOMPARE(refused.count(), 1);
        QCOMPARE(refused.at(0).at(0).toString(), path);
        QCOMPARE(refused.at(0).at(1).toString(), reason);
        QCOMPARE(canvas.resultImage(), resultBefore);
        QCOMPARE(canvas.displayImage(), displayBefore);
        QCOMPARE(canvas.parameters(), parametersBefore);
    }

    // A 36-megapixel camera photo decodes to 145 MB of 32-bit pixels, more
    // than the 128 MB Qt's readers accept by default.
    void cameraPhotoAboveQtsDefaultLimitOpens()
    {
        const QSize size(7360, 4912);
        const QRgb colour = qRgb(90, 140, 200);
        const QString path = writeFileIn(dir.path(), "camera.png", flatPng(size, colour));
        {
            warningWatch watch;
            const int limit = QImageReader::allocationLimit();
            QImageReader::setAllocationLimit(128);
            QVERIFY(QImageReader(path).read().isNull());
            QImageReader::setAllocationLimit(limit);
        }
        const QImage picture = readPicture(path);
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.pixel(size.width() - 1, size.height() - 1), colour);
    }
};

QTEST_MAIN(tst_pictures)
#include "tst_pictures.moc"
