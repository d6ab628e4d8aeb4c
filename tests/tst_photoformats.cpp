// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The photos people have: HEIC and AVIF (libheif), WebP and TIFF (Qt's
// plugins), at 8 and more bits, with alpha, grey, CMYK, turned, several
// pictures in one file, damaged; each against the pixels an independent
// decoder gives (tests/data/photos/make-fixtures.sh made both). And what a
// photo carries besides its pixels, its colour profile and resolution,
// reaching the saved file whichever route read it.
#include "imageBridge.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "pictureTraits.h"
#include "pictureWriter.h"
#include "pngRowWriter.h"
#include "pictureFormats.h"
#include "syntheticPhoto.h"
#include "workingMemory.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString fixture(const QString& name)
{
    return qEnvironmentVariable("MOXEL_SOURCE_DIR") + QStringLiteral("/tests/data/photos/") + name;
}

// A picture's pixels as the filter takes them: 8-bit RGB, deeper ones
// reduced and transparent ones laid on white. Only the values: a reference
// decoder may drop the colour space or add one.
QImage comparable(QImage picture)
{
    qImageToIpl(picture);
    picture.setColorSpace(QColorSpace());
    return picture;
}

// The colour space and resolution a file read back carries.
struct carried {
    QByteArray profile;
    QSize dotsPerMeter;
};

carried readBack(const QString& path)
{
    QImageReader reader(path);
    const QImage picture = reader.read();
    return { picture.colorSpace().iccProfile(), QSize(picture.dotsPerMeterX(), picture.dotsPerMeterY()) };
}

QSize dotsPerInch(QSize dotsPerMeter)
{
    return QSize(qRound(dotsPerMeter.width() * 0.0254), qRound(dotsPerMeter.height() * 0.0254));
}

// The filter's result for `input` read as the window and the batch tool
// read it, written to `output`.
bool filterAndSave(const QString& input, const QString& output, QString* reason)
{
    workingPictureReading reading = readWorkingPicture(input, allocateSourceBuffer);
    if (reading.isNull()) {
        *reason = reading.problem;
        return false;
    }
    moxelFilter filter;
    if (reading.source.empty())
        filter.setImage(std::move(reading.picture));
    else
        filter.setSourceImage(std::move(reading.source), reading.width, filter.parameters(), {}, reading.traits);
    return writePicture(filter.resultImage(), output, reason);
}

} // namespace

class tst_photoformats : public QObject {
    Q_OBJECT

private slots:
    void readsWhatAnIndependentDecoderReads_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("pictures");
        // The reference is libheif's heif-convert, libwebp's dwebp, and for
        // TIFF ImageMagick or libtiff's tiff2rgba; a reference of 16 bits
        // checks the reduction of deeper pictures.
        QTest::newRow("HEIC 8-bit") << "heic-8bit.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC 10-bit") << "heic-10bit.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC alpha") << "heic-alpha.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC grey") << "heic-grey.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC Display P3") << "heic-p3.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC turned a quarter") << "heic-rotated.heic" << QSize(24, 40) << 1;
        QTest::newRow("HEIC mirrored") << "heic-mirrored.heic" << QSize(40, 24) << 1;
        // libheif applies the file's own rotation; an EXIF orientation
        // beside it must not turn the picture again.
        QTest::newRow("HEIC with an EXIF orientation") << "heic-exif-orientation.heic" << QSize(40, 24) << 1;
        QTest::newRow("HEIC of 3 pictures") << "heic-3-pictures.heic" << QSize(40, 24) << 3;
        QTest::newRow("AVIF 8-bit") << "avif-8bit.avif" << QSize(40, 24) << 1;
        QTest::newRow("AVIF alpha") << "avif-alpha.avif" << QSize(40, 24) << 1;
        QTest::newRow("WebP lossy") << "webp-lossy.webp" << QSize(40, 24) << 1;
        QTest::newRow("WebP lossless alpha") << "webp-alpha.webp" << QSize(40, 24) << 1;
        QTest::newRow("WebP Display P3") << "webp-p3.webp" << QSize(40, 24) << 1;
        QTest::newRow("TIFF 8-bit") << "tiff-8bit.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF palette") << "tiff-palette.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF 16-bit") << "tiff-16bit.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF grey") << "tiff-grey.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF alpha") << "tiff-alpha.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF CMYK") << "tiff-cmyk.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF Display P3, 300 dpi") << "tiff-p3.tif" << QSize(40, 24) << 1;
        QTest::newRow("TIFF orientation tag") << "tiff-rotated.tif" << QSize(24, 40) << 1;
        QTest::newRow("TIFF of 3 pages") << "tiff-3-pages.tif" << QSize(40, 24) << 3;
    }
    void readsWhatAnIndependentDecoderReads()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(int, pictures);
        const pictureReading reading = readPictureFile(fixture(file));
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QVERIFY2(reading.damage.isEmpty(), qPrintable(reading.damage));
        QCOMPARE(reading.picture.size(), size);
        QCOMPARE(reading.pictureCount, pictures);
        QCOMPARE(claimedSize(fixture(file)), size);
        const QImage reference(fixture(file.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".ref.png")));
        QVERIFY(!reference.isNull());
        QCOMPARE(comparable(reading.picture), comparable(reference));

        // The route the window and the batch tool take (an opaque 8-bit HEIC
        // straight into the filter's buffer) gives the filter the same.
        workingPictureReading working = readWorkingPicture(fixture(file), allocateSourceBuffer);
        QVERIFY2(!working.isNull(), qPrintable(working.problem));
        QCOMPARE(working.pictureCount, pictures);
        QCOMPARE(working.traits, pictureTraits::of(reading.picture));
        moxelFilter fromPicture;
        fromPicture.setImage(reading.picture);
        moxelFilter fromWorking;
        if (working.source.empty())
            fromWorking.setImage(std::move(working.picture));
        else
            fromWorking.setSourceImage(
                std::move(working.source), working.width, fromWorking.parameters(), {}, working.traits);
        QCOMPARE(cv::norm(fromWorking.workingBuffers().sourceImage, fromPicture.workingBuffers().sourceImage,
                     cv::NORM_INF), 0.0);
    }

    // An animated WebP gives its first frame, and says it has more.
    void animatedWebpGivesItsFirstFrame()
    {
        const pictureReading reading = readPictureFile(fixture(QStringLiteral("webp-3-frames.webp")));
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QCOMPARE(reading.picture.size(), QSize(40, 24));
        QCOMPARE(reading.pictureCount, 3);
        QCOMPARE(otherPicturesNote(reading.pictureCount), QStringLiteral("first of 3 pictures"));
        QCOMPARE(otherPicturesNote(1), QString());
    }

    // A HEIF picture's size is known from its boxes, so one over the limit
    // is refused before libheif decodes (and allocates) anything.
    void heifTooLargeIsRefusedBeforeDecoding()
    {
        const pictureReading reading = readPictureFile(fixture(QStringLiteral("heic-1200x1000.heic")), 1);
        QVERIFY(reading.picture.isNull());
        QCOMPARE(reading.problem, QStringLiteral("The picture is too large: 1200 \u00d7 1000 pixels (at most 1 megapixels)."));
        QCOMPARE(claimedPixels(fixture(QStringLiteral("heic-1200x1000.heic"))), qint64(1200 * 1000));
    }

    // Damaged files: refused with the decoder's reason, or shown as far as
    // they could be read with the damage named; never a crash, never silent.
    void damagedFilesSayWhy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("problem"); // the start of the refusal; empty: read in part
        QTest::newRow("HEIC cut in its data") << "heic-cut.heic" << "The HEIF";
        QTest::newRow("WebP cut in its data") << "webp-cut.webp" << "Unable to read";
        QTest::newRow("TIFF cut in its colour map") << "tiff-cut.tif" << QString();
        QTest::newRow("AVIF header only") << QString() << "The HEIF file cannot be read";
    }
    void damagedFilesSayWhy()
    {
        QFETCH(QString, file);
        QFETCH(QString, problem);
        QTemporaryDir work;
        const QString path = file.isEmpty()
            ? writeFileIn(QDir(work.path()), QStringLiteral("header.avif"),
                QByteArray::fromHex("0000001c667479706176696600000000617669666d6966316d696166"))
            : fixture(file);
        const pictureReading reading = readPictureFile(path);
        if (problem.isEmpty()) {
            QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
            QVERIFY(!reading.damage.isEmpty());
        } else {
            QVERIFY(reading.picture.isNull());
            QVERIFY2(reading.problem.startsWith(problem), qPrintable(reading.problem));
        }
    }

    // The photo's profile goes unchanged into the saved PNG and JPEG (a BMP
    // has no room for one), and its resolution into every format; a picture
    // that names none gets the same fixed default everywhere. Our JPEG
    // decoder and Qt's readers carry the same.
    void profileAndResolutionReachTheSavedFile_data()
    {
        QTest::addColumn<QString>("input"); // empty: a P3 JPEG at 300 dpi made here
        QTest::addColumn<bool>("profiled");
        QTest::addColumn<QSize>("dotsPerMeter");
        const QSize dpi300(11811, 11811);
        const QSize fallback(defaultDotsPerMeter, defaultDotsPerMeter);
        QTest::newRow("JPEG, P3, 300 dpi") << QString() << true << dpi300;
        QTest::newRow("TIFF, P3, 300 dpi") << fixture(QStringLiteral("tiff-p3.tif")) << true << dpi300;
        QTest::newRow("HEIC, P3, no resolution") << fixture(QStringLiteral("heic-p3.heic")) << true << fallback;
        QTest::newRow("WebP, P3") << fixture(QStringLiteral("webp-p3.webp")) << true << fallback;
        QTest::newRow("HEIC, no profile") << fixture(QStringLiteral("heic-8bit.heic")) << false << fallback;
    }
    void profileAndResolutionReachTheSavedFile()
    {
        QFETCH(QString, input);
        QFETCH(bool, profiled);
        QFETCH(QSize, dotsPerMeter);
        QTemporaryDir work;
        const QByteArray p3 = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        if (input.isEmpty()) {
            QImage photo = syntheticPhoto(24, 16, 7);
            photo.setColorSpace(QColorSpace::fromIccProfile(p3));
            photo.setDotsPerMeterX(dotsPerMeter.width());
            photo.setDotsPerMeterY(dotsPerMeter.height());
            input = work.filePath(QStringLiteral("photo.jpg"));
            QVERIFY(photo.save(input, "JPEG", 95));
            // Both routes that read a JPEG carry the same.
            const workingPictureReading ours = readWorkingPicture(input, allocateSourceBuffer);
            const pictureTraits qt = pictureTraits::of(readPictureFile(input).picture);
            QCOMPARE(ours.traits.dotsPerMeter, qt.dotsPerMeter);
            QCOMPARE(ours.traits.colourSpace.iccProfile(), qt.colourSpace.iccProfile());
        }
        const QByteArray profile = readPictureFile(input).picture.colorSpace().iccProfile();
        QCOMPARE(profile.isEmpty(), !profiled);
        if (profiled && input.contains(QStringLiteral("p3")))
            QCOMPARE(QColorSpace::fromIccProfile(profile), QColorSpace(QColorSpace::DisplayP3));
        for (const char* suffix : { "png", "jpg", "bmp" }) {
            const QString output = work.filePath(QStringLiteral("cartoon.") + QLatin1String(suffix));
            QString reason;
            QVERIFY2(filterAndSave(input, output, &reason), qPrintable(reason));
            const carried saved = readBack(output);
            QCOMPARE(saved.profile, qstrcmp(suffix, "bmp") == 0 ? QByteArray() : profile);
            // JPEG stores whole dots per inch.
            if (qstrcmp(suffix, "jpg") == 0)
                QCOMPARE(dotsPerInch(saved.dotsPerMeter), dotsPerInch(dotsPerMeter));
            else
                QCOMPARE(saved.dotsPerMeter, dotsPerMeter);
        }
    }

    // Results are written as PNG by rows so a long save can tell its
    // progress; the file is the one Qt's writer gives, byte for byte:
    // profile, resolution, compression level, filters and all.
    void pngByRowsIsWhatQtWrites_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QColorSpace>("space");
        QTest::addColumn<QSize>("dotsPerMeter");
        QTest::addColumn<int>("quality");
        const QSize dpi300(11811, 11811);
        const QSize fallback(defaultDotsPerMeter, defaultDotsPerMeter);
        QTest::newRow("P3, 300 dpi, saved as the window saves") << QSize(203, 150) << QColorSpace(QColorSpace::DisplayP3)
                                                                << dpi300 << pngQuality;
        QTest::newRow("sRGB, no resolution stated") << QSize(64, 129) << QColorSpace(QColorSpace::SRgb) << fallback
                                                    << pngQuality;
        QTest::newRow("no profile, stored") << QSize(7, 300) << QColorSpace() << fallback << 100;
        QTest::newRow("Adobe RGB, smallest file") << QSize(120, 65) << QColorSpace(QColorSpace::AdobeRgb) << dpi300 << 0;
        QTest::newRow("one pixel") << QSize(1, 1) << QColorSpace() << QSize(3780, 2835) << pngQuality;
    }
    void pngByRowsIsWhatQtWrites()
    {
        QFETCH(QSize, size);
        QFETCH(QColorSpace, space);
        QFETCH(QSize, dotsPerMeter);
        QFETCH(int, quality);
        if (!canWritePngRows())
            QSKIP("this build writes PNG files with Qt's writer only");
        QImage result = syntheticPhoto(size.width(), size.height(), 3).convertToFormat(QImage::Format_RGB888);
        result.setColorSpace(space);
        result.setDotsPerMeterX(dotsPerMeter.width());
        result.setDotsPerMeterY(dotsPerMeter.height());
        QTemporaryDir work;
        const QString ours = work.filePath(QStringLiteral("ours.png"));
        QList<double> told;
        QVERIFY(writePicture(result, ours, nullptr, quality, [&](double fraction) { told << fraction; }));
        QBuffer qts;
        qts.open(QIODevice::WriteOnly);
        QImageWriter writer(&qts, "png");
        writer.setQuality(quality);
        QVERIFY(writer.write(result));
        QFile written(ours);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == qts.data());
        // Told as the rows go, in order, ending with the whole.
        QVERIFY(!told.isEmpty());
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QCOMPARE(told.last(), 1.0);
    }
};

QTEST_MAIN(tst_photoformats)
#include "tst_photoformats.moc"
