// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading and writing pictures at the edges of what a file can say: headers
// that understate the decoded size, shapes no encoder takes, files swapped
// for pipes, transparent colours in 16-bit PNGs, pictures only partly
// readable. Through the library, and through the batch tool where it decides.
#include "fullPass.h"
#include "freedMemoryPattern.h"
#include "hostileFiles.h"
#include "moxelFilter.h"
#include "peakMemory.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "pictureFormat.h"
#include "pictureFormats.h"
#include "pngFormat.h"
#include "pictureWriter.h"
#include "regularFile.h"
#include "syntheticPhoto.h"
#include "warningWatch.h"
#include "workingMemory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MOXEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MOXEL_SANITIZED 1
#endif
#endif

namespace {

// A buffer that counts the reads made of it.
class countingBuffer : public QBuffer {
public:
    using QBuffer::QBuffer;
    int reads = 0;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char* data, qint64 length) override
    {
        ++reads;
        const qint64 got = QBuffer::readData(data, length);
        bytesRead += std::max<qint64>(got, 0);
        return got;
    }
};

QByteArray encoded(const QImage& picture, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(picture);
    return buffer.data();
}

// A file kept in tests/data.
QByteArray fixtureBytes(const QString& name)
{
    QFile file(qEnvironmentVariable("MOXEL_SOURCE_DIR") + QStringLiteral("/tests/data/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString tooLarge(QSize size, int megapixels)
{
    return QStringLiteral("The picture is too large: %1 \u00d7 %2 pixels (at most %3 megapixels).")
        .arg(size.width())
        .arg(size.height())
        .arg(megapixels);
}

struct batchResult {
    int exitCode = -1;
    QStringList lines; // its standard error
};

// The batch tool, with at most `addressSpace` bytes of address space where
// the system can limit it (not under a sanitizer, which reserves terabytes).
batchResult runBatch(const QStringList& arguments, qint64 addressSpace = 0)
{
    QProcess program;
#if !defined(Q_OS_WIN) && !defined(MOXEL_SANITIZED)
    if (addressSpace > 0)
        program.setChildProcessModifier([addressSpace] {
            const rlimit limit { rlim_t(addressSpace), rlim_t(addressSpace) };
            setrlimit(RLIMIT_AS, &limit);
        });
#else
    Q_UNUSED(addressSpace);
#endif
    program.start(QStringLiteral(MOXEL_BATCH_PROGRAM), arguments);
    if (!program.waitForFinished(120000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    // Lines end in CR LF on Windows, and name paths with backslashes there.
    const QString printed = QString::fromLocal8Bit(program.readAllStandardError()).remove(QLatin1Char('\r'));
    return { program.exitCode(), printed.split(QLatin1Char('\n'), Qt::SkipEmptyParts) };
}

QString profileFixture(const QString& name)
{
    return qEnvironmentVariable("MOXEL_SOURCE_DIR") + QStringLiteral("/tests/data/profiles/") + name;
}


QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_pictureread : public QObject {
    Q_OBJECT

    QTemporaryDir dir;


    // Tiny files that decode to far more than their headers' first word.
    void addHostileSizes()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("maxMegapixels");
        QTest::addColumn<QSize>("size");
        QTest::newRow("top-down BMP") << writeFileIn(dir.path(), "top-down.bmp", bmpClaiming(QSize(4000, -4000))) << 4
                                      << QSize(4000, 4000);
        QTest::newRow("GIF screen larger than its frame")
            << writeFileIn(dir.path(), "screen.gif", gifWithScreen(QSize(16000, 16000), QSize(16, 16))) << 1 << QSize(16000, 16000);
        const QByteArray png = encoded(syntheticPhoto(16, 16, 3), "PNG");
        QTest::newRow("ICO entry holding a larger PNG")
            << writeFileIn(dir.path(), "lying.ico", iconHolding(withClaimedSize(png, 8000, 8000), QSize(16, 16))) << 10
            << QSize(8000, 8000);
        // A side of 0 in the directory means "as the bitmap says"; the
        // bitmap's height counts its mask too.
        QTest::newRow("ICO bitmap entry whose directory leaves the size to the bitmap")
            << writeFileIn(dir.path(), "bitmap.ico", iconHolding(bmpClaiming(QSize(20000, 40000)).mid(14), QSize(0, 0))) << 10
            << QSize(20000, 20000);
        QTest::newRow("1 x N") << writeFileIn(dir.path(), "tall.bmp", bmpClaiming(QSize(1, 16711681))) << 4 << QSize(1, 16711681);
        QTest::newRow("N x 1") << writeFileIn(dir.path(), "wide.bmp", bmpClaiming(QSize(16711681, 1))) << 4 << QSize(16711681, 1);
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // First on purpose: the peak resident size shows only an allocation
    // beyond everything this process has used so far.
    void realSizeIsRefusedBeforeItsPixelsAreAllocated_data() { addHostileSizes(); }
    void realSizeIsRefusedBeforeItsPixelsAreAllocated()
    {
        QFETCH(QString, path);
        QFETCH(int, maxMegapixels);
        QFETCH(QSize, size);
        QCOMPARE(claimedSize(path), size);
        const long peakBefore = peakResidentKilobytes();
        const pictureReading reading = readPictureFile(path, maxMegapixels);
        QVERIFY(reading.picture.isNull());
        QCOMPARE(reading.problem, tooLarge(size, maxMegapixels));
        QVERIFY(peakResidentKilobytes() - peakBefore < 64 * 1024);
    }

    // The same files through the batch tool, in an address space its budget
    // for a one-megapixel limit allows: the 16000 x 16000 screen alone would
    // take 1 GB.
    void batchRefusesThemUnderASmallAddressSpace()
    {
        QStringList inputs;
        QStringList expected;
        const QList<std::pair<QString, QSize>> files = {
            { writeFileIn(dir.path(), "b-top-down.bmp", bmpClaiming(QSize(4000, -4000))), QSize(4000, 4000) },
            { writeFileIn(dir.path(), "b-screen.gif", gifWithScreen(QSize(16000, 16000), QSize(16, 16))), QSize(16000, 16000) },
            { writeFileIn(dir.path(), "b-lying.ico",
                  iconHolding(withClaimedSize(encoded(syntheticPhoto(16, 16, 4), "PNG"), 8000, 8000), QSize(16, 16))),
                QSize(8000, 8000) },
            { writeFileIn(dir.path(), "b-tall.bmp", bmpClaiming(QSize(1, 16711681))), QSize(1, 16711681) },
            { writeFileIn(dir.path(), "b-wide.bmp", bmpClaiming(QSize(16711681, 1))), QSize(16711681, 1) },
        };
        for (const auto& [path, size] : files) {
            inputs << path;
            expected << QDir::toNativeSeparators(path) + QStringLiteral(": ") + tooLarge(size, 1);
        }
        const batchResult run = runBatch(
            QStringList { "--max-megapixels", "1", "--jobs", "1", "-o", dir.filePath(QStringLiteral("out")) } + inputs,
            qint64(768) << 20);
        QCOMPARE(run.exitCode, 1);
        for (const QString& line : expected)
            QVERIFY2(run.lines.contains(line), qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(run.lines.last(), QStringLiteral("0 filtered, 5 failed"));
    }

    // Refused before anything is encoded, with the reason; the largest side
    // the format takes is still written.
    void sidesTheEncodersRefuseAreNamed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("reason");
        QTest::newRow("JPEG 65,501 wide") << "wide.jpg" << QSize(65501, 2)
                                          << "The picture is too wide to save as JPEG: 65501 \u00d7 2 pixels "
                                             "(JPEG allows at most 65,500 pixels a side).";
        QTest::newRow("JPEG 65,500 wide") << "widest.jpg" << QSize(65500, 2) << QString();
        QTest::newRow("JPEG 70,000 tall") << "tall.jpg" << QSize(3, 70000)
                                          << "The picture is too tall to save as JPEG: 3 \u00d7 70000 pixels "
                                             "(JPEG allows at most 65,500 pixels a side).";
        QTest::newRow("PNG 1,000,001 tall") << "tall.png" << QSize(1, 1000001)
                                            << "The picture is too tall to save as PNG: 1 \u00d7 1000001 pixels "
                                               "(PNG allows at most 1,000,000 pixels a side).";
    }
    void sidesTheEncodersRefuseAreNamed()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QString, reason);
        QImage picture(size, QImage::Format_RGB888);
        picture.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        QString given;
        QCOMPARE(writePicture(picture, path, &given), reason.isEmpty());
        QCOMPARE(given, reason);
        QCOMPARE(QFile::exists(path), reason.isEmpty());
    }

    // The batch tool refuses such a picture before filtering it, for the
    // size its result would have.
    void batchRefusesWhatItsFormatCannotHold()
    {
        const QString input = writeFileIn(dir.path(), "thin.bmp", bmpClaiming(QSize(2, 1000001)));
        const batchResult run = runBatch({ "-o", dir.filePath(QStringLiteral("thin-out")), input });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.lines.contains(QDir::toNativeSeparators(input)
                     + QStringLiteral(": The picture is too tall to save as PNG: 2 \u00d7 1000001 pixels "
                                      "(PNG allows at most 1,000,000 pixels a side).")),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
    }

    // Opening decides on the opened file: a named pipe is refused at once,
    // even when nothing looked at the name first.
    void onlyRegularFilesAreOpened()
    {
        QString reason;
        QVERIFY(!openRegularFile(dir.path(), &reason));
        QCOMPARE(reason, QStringLiteral("It is a folder, not a picture file."));
        const QString picture = writeFileIn(dir.path(), "plain.png", encoded(syntheticPhoto(8, 8, 5), "PNG"));
        QVERIFY(openRegularFile(picture));
        if (!hasSpecialFiles())
            QSKIP("no named pipes on this system");
        const QString pipePath = dir.filePath(QStringLiteral("pipe.png"));
        silentPipe pipe(pipePath);
        QVERIFY(pipe.isValid());
        QVERIFY(!openRegularFile(pipePath, &reason));
        QCOMPARE(reason, QStringLiteral("It is a named pipe, not a picture file."));
    }

    // Exactly the pixels whose 16-bit colour equals the key are transparent;
    // keys differing in the low byte only must not match.
    void deepPngColourKey_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QRgba64>("key");
        const QRgba64 key = QRgba64::fromRgba64(0x1234, 0x5678, 0x9abc, 0xffff);
        QImage rgb(4, 2, QImage::Format_RGBX64);
        const QRgba64 colours[] = { key, QRgba64::fromRgba64(0x1234, 0x5678, 0x9abd, 0xffff),
            QRgba64::fromRgba64(0x12ff, 0x5678, 0x9abc, 0xffff), key, QRgba64::fromRgba64(0x1200, 0x5600, 0x9a00, 0xffff),
            key, QRgba64::fromRgba64(0, 0, 0, 0xffff), QRgba64::fromRgba64(0xffff, 0xffff, 0xffff, 0xffff) };
        for (int i = 0; i < 8; ++i)
            reinterpret_cast<QRgba64*>(rgb.scanLine(i / 4))[i % 4] = colours[i];
        QTest::newRow("RGB") << rgb << key;
        QImage grey(5, 1, QImage::Format_Grayscale16);
        const quint16 levels[] = { 0x4321, 0x4300, 0x0021, 0x4321, 0xffff };
        std::copy(std::begin(levels), std::end(levels), reinterpret_cast<quint16*>(grey.scanLine(0)));
        QTest::newRow("grey") << grey << QRgba64::fromRgba64(0x4321, 0x4321, 0x4321, 0xffff);
    }
    void deepPngColourKey()
    {
        QFETCH(QImage, picture);
        QFETCH(QRgba64, key);
        const QString path = writeFileIn(dir.path(), QStringLiteral("keyed-%1.png").arg(QTest::currentDataTag()),
            deepPngWithColourKey(picture, key));
        QCOMPARE(describePictureFile(path), picture.format() == QImage::Format_Grayscale16 ? "png 16-bit type 0"
                                                                                            : "png 16-bit type 2");
        const QImage read = readPicture(path);
        QCOMPARE(read.size(), picture.size());
        const QImage written = picture.convertToFormat(QImage::Format_RGBA64);
        for (int y = 0; y < read.height(); ++y)
            for (int x = 0; x < read.width(); ++x) {
                const QRgba64 got = read.pixelColor(x, y).rgba64();
                const QRgba64 colour = written.pixelColor(x, y).rgba64();
                const bool isKey = colour.red() == key.red() && colour.green() == key.green()
                    && colour.blue() == key.blue();
                const QString where = QStringLiteral("pixel (%1, %2)").arg(x).arg(y);
                QVERIFY2(got.alpha() == (isKey ? 0 : 0xffff), qPrintable(where));
                QVERIFY2(got.red() == colour.red() && got.green() == colour.green() && got.blue() == colour.blue(),
                    qPrintable(where));
            }
    }

    // A picture read only in part is still given, with the decoder's reason;
    // a whole one, or one with a damaged text chunk only, has none.
    void damagedPicturesAreReadAndSaidToBe()
    {
        const QByteArray jpeg = encoded(syntheticPhoto(64, 48, 6), "JPEG");
        const QString whole = writeFileIn(dir.path(), "whole.jpg", jpeg);
        const QString truncated = writeFileIn(dir.path(), "truncated.jpg", jpeg.left(jpeg.size() * 6 / 10));
        const QString textDamaged
            = writeFileIn(dir.path(), "text.png", withDamagedTextChunk(encoded(syntheticPhoto(10, 6, 7), "PNG")));

        warningWatch watch; // the decoders' own warnings still reach the handler before
        const pictureReading cut = readPictureFile(truncated);
        QCOMPARE(cut.picture.size(), QSize(64, 48));
        QCOMPARE(cut.damage, QStringLiteral("Corrupt JPEG data: premature end of data segment"));
        QVERIFY(watch.take().contains(cut.damage));
        for (const QString& path : { whole, textDamaged }) {
            const pictureReading reading = readPictureFile(path);
            QVERIFY(!reading.picture.isNull());
            QVERIFY2(reading.damage.isEmpty(), qPrintable(reading.damage));
        }
    }

    // A picture cut short: Qt's BMP, GIF and XBM readers never fill the
    // rest, which must be the same every time (not whatever the memory
    // held), and the picture is reported damaged.
    void cutShortIsTheSamePictureEveryTime_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<qsizetype>("kept");  // bytes left of the file
        QTest::addColumn<QString>("damage");
        const QImage photo = syntheticPhoto(37, 24, 12);
        const auto halfOfRows = [](const QByteArray& bmp) {
            const qsizetype rows = qFromLittleEndian<quint32>(bmp.constData() + 10);
            return rows + (bmp.size() - rows) / 2;
        };
        const QString bmpCut = QStringLiteral("BMP data ends before the picture's last rows");
        for (const auto& [kind, bmp] : { std::pair { "24-bit", encoded(photo, "BMP") },
                                         std::pair { "8-bit colour table",
                                                     encoded(photo.convertToFormat(QImage::Format_Indexed8), "BMP") },
                                         std::pair { "1-bit", encoded(photo.convertToFormat(QImage::Format_Mono), "BMP") },
                                         std::pair { "32-bit with alpha",
                                                     bmp32(photo.convertToFormat(QImage::Format_ARGB32)) } })
            QTest::newRow(kind) << "cut.bmp" << bmp << halfOfRows(bmp) << bmpCut;
        // Qt's size() of a top-down BMP is negative.
        const QByteArray topDown = bmp24(photo, bmpKind::topDown);
        QTest::newRow("24-bit top-down") << "cut.bmp" << topDown << halfOfRows(topDown) << bmpCut;
        const QByteArray os2 = bmp24(photo, bmpKind::os2);
        QTest::newRow("24-bit OS/2 core header") << "cut.bmp" << os2 << halfOfRows(os2) << bmpCut;
        const QByteArray rle = fixtureBytes(QStringLiteral("cut/rle8.bmp"));
        QTest::newRow("8-bit run-length coded") << "cut.bmp" << rle << halfOfRows(rle) << bmpCut;
        const QByteArray gif = fixtureBytes(QStringLiteral("cut/picture.gif"));
        QTest::newRow("GIF") << "cut.gif" << gif << gif.size() / 2
                             << QStringLiteral("GIF data ends before the picture's last rows");
        const QByteArray xbm = encoded(photo.convertToFormat(QImage::Format_Mono), "XBM");
        QTest::newRow("XBM") << "cut.xbm" << xbm << xbm.size() * 3 / 5
                             << QStringLiteral("XBM data ends before the picture's last rows");
    }
    void cutShortIsTheSamePictureEveryTime()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, whole);
        QFETCH(qsizetype, kept);
        QFETCH(QString, damage);
        const QString path = writeFileIn(dir.path(), name, whole.left(kept));
        // Where the allocator can, memory holds a different pattern for each
        // reading; elsewhere other pictures read in between leave other bytes.
        fillFreedMemoryWith(0x55);
        const pictureReading first = readPictureFile(path);
        QVERIFY2(!first.picture.isNull(), qPrintable(first.problem));
        QCOMPARE(first.damage, damage);
        for (int again = 0; again < 3; ++again) {
            fillFreedMemoryWith(again % 2 == 0 ? 0xaa : 0x0f);
            QVERIFY(!readPictureFile(writeFileIn(dir.path(), QStringLiteral("other.bmp"),
                                         encoded(syntheticPhoto(37, 24, again), "BMP")))
                         .picture.isNull());
            QCOMPARE(readPictureFile(path).picture, first.picture);
        }
        fillFreedMemoryWith(0);
        const pictureReading read = readPictureFile(writeFileIn(dir.path(), QStringLiteral("whole.") + QFileInfo(name).suffix(), whole));
        QVERIFY2(!read.picture.isNull(), qPrintable(read.problem));
        QVERIFY2(read.damage.isEmpty(), qPrintable(read.damage));
    }

    // A resolution of zero is none: the picture gets the fixed default, not
    // the process's (the screen's), by either route; one stated is kept.
    void zeroResolutionIsNone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("dotsPerMetre");
        const QByteArray png = encoded(syntheticPhoto(12, 8, 20), "PNG");
        QTest::newRow("PNG pHYs of 0") << "zero.png" << withPhysicalSize(png, 0) << defaultDotsPerMeter;
        QTest::newRow("PNG pHYs of 5000") << "stated.png" << withPhysicalSize(png, 5000) << 5000;
        const QByteArray jpeg = encoded(syntheticPhoto(12, 8, 21), "JPEG");
        QTest::newRow("JFIF density of 0") << "zero.jpg" << withJfifDensity(jpeg, 0) << defaultDotsPerMeter;
        QTest::newRow("JFIF density of 300") << "stated.jpg" << withJfifDensity(jpeg, 300) << 11811;
        const QByteArray rgb(8 * 6 * 3, char(90));
        QTest::newRow("TIFF resolution of 0")
            << "zero.tif" << uncompressedTiff(QSize(8, 6), 2, 3, 8, rgb, 0, 0) << defaultDotsPerMeter;
        QTest::newRow("TIFF resolution of 300")
            << "stated.tif" << uncompressedTiff(QSize(8, 6), 2, 3, 8, rgb, 0, 300) << 11811;
    }
    void zeroResolutionIsNone()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(int, dotsPerMetre);
        const QString path = writeFileIn(dir.path(), name, file);
        const pictureReading reading = readPictureFile(path);
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QCOMPARE(reading.picture.dotsPerMeterX(), dotsPerMetre);
        QCOMPARE(reading.picture.dotsPerMeterY(), dotsPerMetre);
        const workingPictureReading working = readWorkingPicture(path, allocateSourceBuffer);
        QVERIFY2(!working.isNull(), qPrintable(working.problem));
        QImage stamped(1, 1, QImage::Format_RGB888);
        working.traits.stampOn(stamped);
        QCOMPARE(stamped.dotsPerMeterX(), dotsPerMetre);
    }

    // A progressive JPEG cut between two scans: libjpeg is handed an end
    // marker where the data ends and says nothing, though most pixels lack
    // their last bits. Damaged by both routes, and failed under --strict;
    // the whole file, and one without its end marker only, are not.
    void progressiveJpegCutBetweenScansIsDamaged()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(syntheticPhoto(40, 30, 22)));
        const QByteArray jpeg = buffer.data();
        qsizetype fifthScan = -1;
        for (int scan = 0; scan < 5; ++scan)
            fifthScan = jpeg.indexOf(QByteArray("\xff\xda", 2), fifthScan + 1);
        QVERIFY(fifthScan > 0);
        const QString cut = writeFileIn(dir.path(), "between-scans.jpg", jpeg.left(fifthScan));
        const QString reason = QStringLiteral("JPEG data ends before its last scan");
        warningWatch watch;
        QCOMPARE(readPictureFile(cut).damage, reason);
        QCOMPARE(readWorkingPicture(cut, allocateSourceBuffer).damage, reason);
        for (const QByteArray& whole : { jpeg, jpeg.chopped(2), jpeg + QByteArray(50, 'x') }) {
            const QString path = writeFileIn(dir.path(), "whole-progressive.jpg", whole);
            QCOMPARE(readPictureFile(path).damage, QString());
            QCOMPARE(readWorkingPicture(path, allocateSourceBuffer).damage, QString());
        }
        const batchResult run = runBatch({ "--strict", "-o", dir.filePath(QStringLiteral("scans-out")), cut });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.lines.contains(QDir::toNativeSeparators(cut) + QStringLiteral(": damaged: ") + reason
                                    + QStringLiteral(" (--strict)")),
                 qPrintable(run.lines.join(QLatin1Char('\n'))));
    }

    // A 2-GB text chunk claimed by a few hundred bytes: read without it,
    // named as damage, in the batch tool within 768 MB of address space.
    void pngChunkClaimingMoreThanTheFileIsLeftOut()
    {
        QByteArray png = encoded(syntheticPhoto(20, 12, 13), "PNG");
        png.insert(png.size() - 12, QByteArray("\x7f\xff\xff\xfftEXtComment\0a lie", 21));
        const QString path = writeFileIn(dir.path(), QStringLiteral("lying-chunk.png"), png);
        const pictureReading reading = readPictureFile(path);
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QCOMPARE(reading.picture.size(), QSize(20, 12));
        QCOMPARE(reading.damage, QStringLiteral("PNG chunk claims more bytes than the file holds"));
        const batchResult run
            = runBatch({ "--jobs", "1", "-o", dir.filePath(QStringLiteral("lying-out")), path }, qint64(768) << 20);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.lines.last(), QStringLiteral("1 filtered (1 damaged), 0 failed"));
    }

    // A 16-bit PNG is read whole into memory (to take its transparent
    // colour out) only when it has one; otherwise only its chunk headers.
    void deepPngWithoutKeyIsNotReadWhole()
    {
        QByteArray png = encoded(syntheticPhoto(300, 200, 14).convertToFormat(QImage::Format_RGBX64), "PNG");
        countingBuffer device(&png);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QVERIFY(!readDeepPngWithColourKey(device));
        QVERIFY2(device.bytesRead < 1024, qPrintable(QString::number(device.bytesRead)));
    }

    // A GIF of a million one-byte comment blocks before its frame: the size
    // is found by reading the file a window at a time, not a byte per block
    // (seconds for a 10-MB file, and twice per file in the batch tool).
    void gifHeaderWalkReadsInWindows()
    {
        QByteArray gif = gifWithScreen(QSize(40, 30), QSize(40, 30));
        QByteArray comment("!\xfe", 2);
        for (int block = 0; block < 1000000; ++block)
            comment.append("\x01x", 2);
        comment.append('\0');
        gif.insert(13 + 6, comment);
        countingBuffer device(&gif);
        QVERIFY(device.open(QIODevice::ReadOnly));
        QCOMPARE(gifFormat().decodedSize(device), std::optional<QSize>(QSize(40, 30)));
        QVERIFY2(device.reads < 100, qPrintable(QString::number(device.reads)));
        QCOMPARE(device.pos(), qint64(0));
    }

    // What a library says while a picture is read names the file it is
    // about; a PNG cut in its image data is refused as damaged before
    // libpng, which would write only "libpng error: Read Error" to the
    // standard error, reads it.
    void readersMessagesNameTheirFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("problem");
        QTest::addColumn<bool>("warned");
        const QByteArray png = encoded(syntheticPhoto(30, 20, 23), "PNG");
        QTest::newRow("PNG cut in its image data")
            << "said.png" << png.left(png.size() / 2)
            << QStringLiteral("The file is damaged: PNG data ends before the picture's last rows.") << false;
        const QByteArray jpeg = encoded(syntheticPhoto(64, 48, 6), "JPEG");
        QTest::newRow("JPEG cut in its data") << "said.jpg" << jpeg.left(jpeg.size() * 6 / 10) << QString() << true;
    }
    void readersMessagesNameTheirFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, file);
        QFETCH(QString, problem);
        QFETCH(bool, warned);
        const QString path = writeFileIn(dir.path(), name, file);
        warningWatch watch;
        QCOMPARE(readPictureFile(path).problem, problem);
        const QStringList said = watch.take().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(!said.isEmpty(), warned);
        for (const QString& line : said)
            QVERIFY2(line.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")), qPrintable(line));
    }

    // Logging rules that silence Qt's JPEG reader silence its words, never
    // the damage: a cut picture is reported damaged by both routes.
    void damageIsHeardWhateverTheLoggingRules()
    {
        const QByteArray jpeg = encoded(syntheticPhoto(64, 48, 6), "JPEG");
        const QString truncated = writeFileIn(dir.path(), "silenced.jpg", jpeg.left(jpeg.size() * 6 / 10));
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
        warningWatch watch;
        const pictureReading qt = readPictureFile(truncated);
        const workingPictureReading ours = readWorkingPicture(truncated, allocateSourceBuffer);
        const QString said = watch.take();
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(qt.damage, QStringLiteral("Corrupt JPEG data: premature end of data segment"));
        QCOMPARE(ours.damage, qt.damage);
        QVERIFY2(!said.contains(QStringLiteral("Corrupt JPEG")), qPrintable(said));
    }

    // What a photo carries never stops its cartoon from being saved: the
    // profile libpng calls "known incorrect" (the sRGB profile of 1998 that
    // older editors embedded) and one whose PCS illuminant is not D50 are
    // written as they came, into PNG and JPEG, the same bytes every time.
    void photoProfilesAreSavedAsTheyCame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("the old sRGB profile libpng calls known incorrect") << "old-srgb-profile.png";
        QTest::newRow("a PCS illuminant other than D50") << "pcs-not-d50-profile.png";
    }
    void photoProfilesAreSavedAsTheyCame()
    {
        QFETCH(QString, file);
        const QString input = profileFixture(file);
        const QByteArray profile = readPictureFile(input).picture.colorSpace().iccProfile();
        QCOMPARE(profile.size(), 3144);
        for (const char* suffix : { "png", "jpg" }) {
            QByteArray first;
            for (int run = 0; run < 3; ++run) {
                const QString output = dir.filePath(QStringLiteral("profiled-%1.%2").arg(run).arg(QLatin1String(suffix)));
                QString reason;
                QString notice = QStringLiteral("not cleared");
                QVERIFY2(filterAndSave(input, output, &reason, &notice), qPrintable(reason));
                QCOMPARE(notice, QString());
                QCOMPARE(QImageReader(output).read().colorSpace().iccProfile(), profile);
                if (run == 0)
                    first = fileBytes(output);
                else
                    QVERIFY(fileBytes(output) == first);
            }
        }
        const QString out = dir.filePath(QStringLiteral("profiled-out-") + file.section(QLatin1Char('.'), 0, 0));
        const batchResult run = runBatch({ "-o", out, input });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(!run.lines.join(QLatin1Char('\n')).contains(QStringLiteral("without")),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(run.lines.last(), QStringLiteral("1 filtered, 0 failed"));
        const QString written = out + QLatin1Char('/') + file;
        QCOMPARE(QImageReader(written).read().colorSpace().iccProfile(), profile);
    }

    // A profile Qt cannot read reaches neither the screen nor the saved
    // file: the reading says so, by both routes, in words the window and the
    // batch tool show; a profile it reads says nothing.
    void aProfileQtCannotReadIsSaid()
    {
        const QString input = profileFixture(QStringLiteral("unreadable-profile.png"));
        const pictureReading reading = readPictureFile(input);
        QVERIFY(!reading.picture.isNull());
        QVERIFY(!reading.picture.colorSpace().isValid());
        QVERIFY2(reading.profileLost.startsWith(QStringLiteral("its colour profile cannot be read (")),
                 qPrintable(reading.profileLost));
        QVERIFY(reading.profileLost.endsWith(QStringLiteral(") and is left out")));
        const workingPictureReading working = readWorkingPicture(input, allocateSourceBuffer);
        QCOMPARE(working.profileLost, reading.profileLost);
        QCOMPARE(openingNote(3, reading.profileLost), QStringLiteral("first of 3 pictures; ") + reading.profileLost);
        QVERIFY(readPictureFile(profileFixture(QStringLiteral("old-srgb-profile.png"))).profileLost.isEmpty());
    }

    // A profile the format truly cannot take is left out; the file is still
    // written, and the window and the batch tool say what it lacks and why.
    void aProfileTheFormatCannotTakeIsLeftOutAndSaid()
    {
        QImage result = syntheticPhoto(24, 16, 5).convertToFormat(QImage::Format_RGB888);
        // A rendering intent beyond what ICC allows (65536): libpng takes no
        // such profile at all, Qt reads it.
        QByteArray badIntent = readPictureFile(profileFixture(QStringLiteral("old-srgb-profile.png")))
                                   .picture.colorSpace()
                                   .iccProfile();
        badIntent[65] = 1;
        const QColorSpace unwritable = QColorSpace::fromIccProfile(badIntent);
        QVERIFY(unwritable.isValid());
        result.setColorSpace(unwritable);
        QString reason;
        QString notice;
        const QString png = dir.filePath(QStringLiteral("intent.png"));
        QVERIFY2(writePicture(result, png, &reason, std::nullopt, {}, &notice), qPrintable(reason));
        QVERIFY2(notice.startsWith(QStringLiteral("saved without its colour profile: libpng refuses it (")),
            qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("intent")), qPrintable(notice));
        const QImage back(png);
        QCOMPARE(back.size(), result.size());
        QVERIFY(back.colorSpace().iccProfile().isEmpty());

        // A BMP has no room for a profile; sRGB is what a BMP means anyway.
        result.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString bmp = dir.filePath(QStringLiteral("p3.bmp"));
        QVERIFY2(writePicture(result, bmp, &reason, std::nullopt, {}, &notice), qPrintable(reason));
        QCOMPARE(notice, QStringLiteral("saved without its colour profile: a BMP file has no room for one"));
        result.setColorSpace(QColorSpace(QColorSpace::SRgb));
        QVERIFY2(writePicture(result, bmp, &reason, std::nullopt, {}, &notice), qPrintable(reason));
        QCOMPARE(notice, QString());

        // A JPEG holds no resolution beyond 65535 dots per centimetre: it
        // is written at the default one rather than wrapped round.
        result.setDotsPerMeterX(100000000);
        result.setDotsPerMeterY(100000000);
        const QString jpg = dir.filePath(QStringLiteral("dense.jpg"));
        QVERIFY2(writePicture(result, jpg, &reason, std::nullopt, {}, &notice), qPrintable(reason));
        QCOMPARE(notice, QStringLiteral("saved without its resolution: a JPEG file holds at most 65535 dots per "
                                        "centimetre"));
        QCOMPARE(qRound(QImage(jpg).dotsPerMeterX() * 0.0254), 96);

        // The batch tool says it on the file's line.
        QImage photo = syntheticPhoto(24, 16, 6);
        photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString input = dir.filePath(QStringLiteral("p3-photo.png"));
        QVERIFY(photo.save(input));
        const QString out = dir.filePath(QStringLiteral("bmp-out"));
        const batchResult run = runBatch({ "--format", "bmp", "-o", out, input });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.lines.contains(QStringLiteral("[1/1] %1 -> %2 (saved without its colour profile: a BMP file has "
                                                   "no room for one)")
                                        .arg(QDir::toNativeSeparators(input),
                                            QDir::toNativeSeparators(out + QStringLiteral("/p3-photo.bmp")))),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(run.lines.last(), QStringLiteral("1 filtered, 0 failed"));
    }

    void batchCountsDamagedPicturesAndStrictFailsThem()
    {
        const QByteArray jpeg = encoded(syntheticPhoto(40, 30, 8), "JPEG");
        const QString cut = writeFileIn(dir.path(), "cut.jpg", jpeg.left(jpeg.size() * 6 / 10));
        const QString whole = writeFileIn(dir.path(), "good.jpg", jpeg);
        const QString out = dir.filePath(QStringLiteral("damaged-out"));

        batchResult run = runBatch({ "-o", out, cut, whole });
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.lines.contains(QDir::toNativeSeparators(cut)
                     + QStringLiteral(": damaged: Corrupt JPEG data: premature end of data segment; "
                                      "the part that could be read was filtered")),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(run.lines.last(), QStringLiteral("2 filtered (1 damaged), 0 failed"));
        QVERIFY(QFile::exists(out + QStringLiteral("/cut.png")));

        run = runBatch({ "--strict", "--overwrite", "-o", out, cut, whole });
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.lines.contains(
                     QDir::toNativeSeparators(cut)
                         + QStringLiteral(": damaged: Corrupt JPEG data: premature end of data segment (--strict)")),
            qPrintable(run.lines.join(QLatin1Char('\n'))));
        QCOMPARE(run.lines.last(), QStringLiteral("1 filtered, 1 failed"));
    }
};

QTEST_GUILESS_MAIN(tst_pictureread)
#include "tst_pictureread.moc"
