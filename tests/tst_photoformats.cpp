// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The photos people have: HEIC and AVIF (libheif), WebP and TIFF (Qt's
// plugins), at 8 and more bits, with alpha, grey, CMYK, turned, several
// pictures in one file, damaged; each against the pixels an independent
// decoder gives (tests/data/photos/make-fixtures.sh made both). And what a
// photo carries besides its pixels, its colour profile and resolution,
// reaching the saved file whichever route read it.
#include "fullPass.h"
#include "imageBridge.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "pictureTraits.h"
#include "pictureWriter.h"
#include "pngRowWriter.h"
#include "pictureFormats.h"
#include "syntheticPhoto.h"
#include "warningWatch.h"
#include "workingMemory.h"

#include <opencv2/imgproc.hpp>

#include <libheif/heif.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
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


QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray riffChunk(const char* fourcc, const QByteArray& data)
{
    QByteArray chunk = QByteArray(fourcc, 4) + littleEndian32(quint32(data.size())) + data;
    if (data.size() % 2)
        chunk += '\0';
    return chunk;
}

// An 8 x 8 lossy WebP whose ICCP chunk comes after its VP8 chunk, the
// profile's bytes at a 4-byte aligned offset (92): Qt's reader then keeps
// them only as long as it lives.
QByteArray webpWithProfileAfterPicture(const QByteArray& profile)
{
    const QByteArray vp8 = QByteArray::fromHex("d001009d012a0800080001402625a00274ba01f80003b000feee767ffe52af058dd1e7ff"
                                               "6563e958fa563f5e8000");
    // Flags: an ICC profile; then the canvas's width and height less one.
    const QByteArray vp8x = QByteArray::fromHex("20000000" "070000" "070000");
    const QByteArray body = QByteArray("WEBP") + riffChunk("VP8X", vp8x) + riffChunk("VP8 ", vp8) + riffChunk("ICCP", profile);
    return QByteArray("RIFF") + littleEndian32(quint32(body.size())) + body;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The picture as 8-bit RGB, for comparing decoded pictures.
cv::Mat rgbOf(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    return cv::Mat(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()), size_t(rgb.bytesPerLine()))
        .clone();
}

// libheif's own decoding of a HEIF file's primary picture to 8-bit RGB,
// turned as it turns it, as BGR rows; empty when it cannot.
cv::Mat libheifBgr(const QString& path)
{
    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_image_handle* primary = nullptr;
    if (heif_context_read_from_file(context.get(), QFile::encodeName(path).constData(), nullptr).code != heif_error_Ok
        || heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        primary, heif_image_handle_release);
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
        != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(decoded, heif_image_release);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const cv::Mat rgb(heif_image_get_height(image.get(), heif_channel_interleaved),
                      heif_image_get_width(image.get(), heif_channel_interleaved), CV_8UC3,
                      const_cast<uint8_t*>(plane), size_t(stride));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

// Where two pictures first differ, or an empty string.
QString firstDifferenceOf(const cv::Mat& got, const cv::Mat& expected)
{
    if (got.size() != expected.size())
        return QStringLiteral("%1 x %2 against %3 x %4").arg(got.cols).arg(got.rows).arg(expected.cols).arg(expected.rows);
    // A pixel a row, its values side by side.
    const auto pixels = [](const cv::Mat& picture) { return picture.clone().reshape(1, picture.rows * picture.cols); };
    cv::Mat different;
    cv::reduce(pixels(got) != pixels(expected), different, 1, cv::REDUCE_MAX);
    std::vector<cv::Point> where;
    cv::findNonZero(different, where);
    if (where.empty())
        return {};
    const int at = where.front().y;
    const cv::Vec3b ours = got.at<cv::Vec3b>(at / got.cols, at % got.cols);
    const cv::Vec3b theirs = expected.at<cv::Vec3b>(at / got.cols, at % got.cols);
    return QStringLiteral("%1 pixels differ, first at (%2, %3): %4 %5 %6 against %7 %8 %9")
        .arg(where.size())
        .arg(at % got.cols)
        .arg(at / got.cols)
        .arg(ours[0]).arg(ours[1]).arg(ours[2])
        .arg(theirs[0]).arg(theirs[1]).arg(theirs[2]);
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
        // Boxes in the standard's order (the coded 64 x 64 in ispe, then
        // the crop and turn), applied by us; the reference is libheif's
        // reading of the same picture as libheif wrote it.
        QTest::newRow("HEIC cropped by its clean aperture") << "heic-clap.heic" << QSize(41, 25) << 1;
        QTest::newRow("HEIC cropped, then turned") << "heic-clap-turned.heic" << QSize(25, 41) << 1;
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

    // An opaque 8-bit HEIF picture goes into the filter's buffer from the
    // planes libheif decodes it to, interleaved by us: every chroma layout
    // (4:2:0, 4:2:2, 4:4:4, grey), a grid and a single picture, odd sizes,
    // full and limited range, RGB stored as it is, a colour profile, turned,
    // mirrored and cropped, gives exactly the bytes of libheif's own RGB
    // decoding, and the buffer's columns beyond the picture repeat its last.
    void heifInTheBufferIsLibheifsRgb_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("HEIC 4:2:0, 40 x 24") << "heic-8bit.heic" << QSize(40, 24);
        QTest::newRow("HEIC 4:2:0, grid, odd size") << "heic-420-odd.heic" << QSize(39, 23);
        QTest::newRow("HEIC 4:2:2, grid, odd size") << "heic-422-odd.heic" << QSize(39, 23);
        QTest::newRow("HEIC 4:4:4, grid, odd size") << "heic-444-odd.heic" << QSize(39, 23);
        QTest::newRow("HEIC limited range, BT.709 matrix") << "heic-limited-range.heic" << QSize(39, 23);
        QTest::newRow("HEIC RGB stored as it is (matrix 0)") << "heic-rgb-matrix.heic" << QSize(39, 23);
        QTest::newRow("HEIC grey") << "heic-grey.heic" << QSize(40, 24);
        QTest::newRow("HEIC with an ICC profile") << "heic-p3.heic" << QSize(40, 24);
        QTest::newRow("HEIC turned a quarter") << "heic-rotated.heic" << QSize(24, 40);
        QTest::newRow("HEIC mirrored") << "heic-mirrored.heic" << QSize(40, 24);
        QTest::newRow("HEIC cropped, then turned") << "heic-clap-turned.heic" << QSize(25, 41);
        QTest::newRow("HEIC of 3 pictures") << "heic-3-pictures.heic" << QSize(40, 24);
        QTest::newRow("AVIF 4:2:0") << "avif-8bit.avif" << QSize(40, 24);
        QTest::newRow("AVIF 4:2:2, odd size") << "avif-422-odd.avif" << QSize(39, 23);
        QTest::newRow("AVIF 4:4:4, limited range") << "avif-444-limited.avif" << QSize(39, 23);
        QTest::newRow("AVIF turned and mirrored (transposed)") << "avif-orientation-5.avif" << QSize(24, 40);
    }
    void heifInTheBufferIsLibheifsRgb()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        const cv::Mat expected = libheifBgr(fixture(file));
        QVERIFY(!expected.empty());
        const workingPictureReading working = readWorkingPicture(fixture(file), allocateSourceBuffer);
        QVERIFY2(working.problem.isEmpty(), qPrintable(working.problem));
        QVERIFY(!working.source.empty());
        QCOMPARE(QSize(working.width, working.source.rows), size);
        const QString difference = firstDifferenceOf(working.source.colRange(0, working.width), expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        for (int column = working.width; column < working.source.cols; ++column)
            QCOMPARE(cv::norm(working.source.col(column), working.source.col(working.width - 1), cv::NORM_INF), 0.0);
    }

    // A HEIF picture's rows are told as they reach the buffer, from the top
    // down, each final when told; a reading asked to stop gives up between
    // them.
    void heifRowsArriveFromTheTopAndStopWhenAsked()
    {
        const QString file = fixture(QStringLiteral("heic-1200x1000.heic"));
        const cv::Mat expected = libheifBgr(file);
        QCOMPARE(expected.rows, 1000);
        cv::Mat buffer;
        std::vector<int> told;
        bool final = true;
        const auto makeBuffer = [&buffer](QSize size) { return buffer = allocateSourceBuffer(size); };
        const auto arrived = [&](int rows) {
            final = final && firstDifferenceOf(buffer.rowRange(0, rows).colRange(0, expected.cols),
                                               expected.rowRange(0, rows)).isEmpty();
            told.push_back(rows);
        };
        const workingPictureReading working
            = readWorkingPicture(file, makeBuffer, {}, defaultMaxMegapixels, arrived);
        QVERIFY2(working.problem.isEmpty(), qPrintable(working.problem));
        QVERIFY(final);
        QVERIFY(told.size() > 2);
        QVERIFY(std::is_sorted(told.begin(), told.end()));
        QVERIFY(std::adjacent_find(told.begin(), told.end()) == told.end());
        QCOMPARE(told.back(), 1000);

        int asked = 0;
        QVERIFY_THROWS_EXCEPTION(readingStopped, readWorkingPicture(file, allocateSourceBuffer, {}, defaultMaxMegapixels,
                                                                    {}, [&asked] { return ++asked == 3; }));
        QCOMPARE(asked, 3);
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

    // The profile's bytes are ours before the reader lets go of them: a
    // WebP whose profile follows its picture gives the same profile, and the
    // same saved files, every time (read after freed memory was reused).
    void webpProfileAfterItsPictureIsKept()
    {
        const QByteArray profile = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        QTemporaryDir work;
        const QByteArray webp = webpWithProfileAfterPicture(profile);
        QCOMPARE(webp.indexOf(profile) % 4, 0);
        const QString input = writeFileIn(QDir(work.path()), QStringLiteral("late-profile.webp"), webp);
        QMap<QString, QByteArray> firstSaved;
        for (int run = 0; run < 3; ++run) {
            const pictureReading reading = readPictureFile(input);
            // Memory of the file's size, freed by the reader, taken again.
            std::vector<QByteArray> reuse;
            for (int i = 0; i < 64; ++i)
                reuse.emplace_back(webp.size(), char(0xa5 + run));
            QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
            QCOMPARE(reading.picture.size(), QSize(8, 8));
            QVERIFY(reading.picture.colorSpace().iccProfile() == profile);
            const workingPictureReading working = readWorkingPicture(input, allocateSourceBuffer);
            QVERIFY(working.traits.colourSpace.iccProfile() == profile);
            for (const char* suffix : { "png", "jpg" }) {
                const QString output = work.filePath(QStringLiteral("cartoon-%1.%2").arg(run).arg(QLatin1String(suffix)));
                QString reason;
                QVERIFY2(filterAndSave(input, output, &reason), qPrintable(reason));
                QVERIFY(readBack(output).profile == profile);
                const QByteArray saved = fileBytes(output);
                if (run == 0)
                    firstSaved[QLatin1String(suffix)] = saved;
                else
                    QVERIFY(saved == firstSaved[QLatin1String(suffix)]);
            }
        }
    }

    // AVIFs turned and mirrored by their irot and imir boxes (libheif's
    // encoder wrote them for the EXIF orientations 2, 4, 5, 6 and 7) over
    // the same quadrants: each shows as the unturned one turned by Qt as
    // that orientation says (lossy coding aside), boxes applied in the
    // file's order.
    void heifTurnsAndMirrorsAsItsBoxesSay_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<bool>("mirror"); // left and right exchanged, first
        QTest::addColumn<bool>("flip");   // top and bottom exchanged, first
        QTest::addColumn<bool>("quarter"); // then turned a quarter clockwise
        QTest::newRow("imir 1: left and right exchanged") << 2 << true << false << false;
        QTest::newRow("imir 0: top and bottom exchanged") << 4 << false << true << false;
        QTest::newRow("irot 3, then imir 1: transposed") << 5 << false << true << true;
        QTest::newRow("irot 3: a quarter clockwise") << 6 << false << false << true;
        QTest::newRow("irot 3, then imir 0: transposed the other way") << 7 << true << false << true;
    }
    void heifTurnsAndMirrorsAsItsBoxesSay()
    {
        QFETCH(int, orientation);
        QFETCH(bool, mirror);
        QFETCH(bool, flip);
        QFETCH(bool, quarter);
        const QString file = fixture(QStringLiteral("avif-orientation-%1.avif").arg(orientation));
        const pictureReading unturned = readPictureFile(fixture(QStringLiteral("avif-orientation-1.avif")));
        QVERIFY2(!unturned.picture.isNull(), qPrintable(unturned.problem));
        QImage turnedByQt = unturned.picture.mirrored(mirror, flip);
        if (quarter)
            turnedByQt = turnedByQt.transformed(QTransform().rotate(90));
        QCOMPARE(claimedSize(file), turnedByQt.size());
        const pictureReading turned = readPictureFile(file);
        QVERIFY2(!turned.picture.isNull(), qPrintable(turned.problem));
        QCOMPARE(turned.picture.size(), turnedByQt.size());
        const cv::Mat expected = rgbOf(turnedByQt);
        const cv::Mat got = rgbOf(turned.picture);
        const auto meanDifference = [&expected](const cv::Mat& picture) {
            return cv::norm(picture, expected, cv::NORM_L1) / double(picture.total() * 3);
        };
        // Quadrants some 100 levels apart: a wrong turn or mirror is far
        // beyond the coding's noise.
        QVERIFY2(meanDifference(got) < 4.0, qPrintable(QString::number(meanDifference(got))));
        QVERIFY(meanDifference(rgbOf(turned.picture.mirrored(true, true))) > 40.0);
        // The route into the filter's buffer turns it alike.
        const workingPictureReading working = readWorkingPicture(file, allocateSourceBuffer);
        QVERIFY2(!working.isNull(), qPrintable(working.problem));
        cv::Mat bgr;
        cv::cvtColor(got, bgr, cv::COLOR_RGB2BGR);
        QCOMPARE(cv::norm(working.source.colRange(0, got.cols), bgr, cv::NORM_INF), 0.0);
    }

    // libheif 1.15 mirrors only 8-bit pictures and refuses a deeper one
    // with a mirror: ours is mirrored as the unmirrored one by Qt, and kept
    // at 16 bits.
    void heifDeepPictureIsMirroredToo()
    {
        const pictureReading plain = readPictureFile(fixture(QStringLiteral("heic-10bit-quadrants.heic")));
        QVERIFY2(!plain.picture.isNull(), qPrintable(plain.problem));
        const QString file = fixture(QStringLiteral("heic-10bit-mirrored.heic"));
        for (int route = 0; route < 2; ++route) {
            QImage mirrored;
            if (route == 0) {
                const pictureReading reading = readPictureFile(file);
                QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
                mirrored = reading.picture;
            } else {
                workingPictureReading working = readWorkingPicture(file, allocateSourceBuffer);
                QVERIFY2(!working.isNull(), qPrintable(working.problem));
                QVERIFY(working.source.empty());
                mirrored = working.picture;
            }
            QCOMPARE(mirrored.format(), QImage::Format_RGBX64);
            const cv::Mat expected = rgbOf(plain.picture.mirrored(true, false));
            const cv::Mat got = rgbOf(mirrored);
            QCOMPARE(got.size(), expected.size());
            QVERIFY2(cv::norm(got, expected, cv::NORM_L1) / double(got.total() * 3) < 4.0,
                qPrintable(QString::number(cv::norm(got, expected, cv::NORM_L1) / double(got.total() * 3))));
        }
    }

    // libheif answers "maybe" for the general brand mif1: the file is read
    // all the same, as its twin with the brand heic is.
    void heifOfEveryBrandLibheifReadsIsRead()
    {
        const pictureReading mif1 = readPictureFile(fixture(QStringLiteral("heic-mif1-brand.heic")));
        QVERIFY2(!mif1.picture.isNull(), qPrintable(mif1.problem));
        const pictureReading heic = readPictureFile(fixture(QStringLiteral("heic-8bit.heic")));
        QCOMPARE(mif1.picture, heic.picture);
    }

    // An image sequence with no still picture is refused saying so.
    void heifSequenceWithoutStillPictureIsRefused()
    {
        QTemporaryDir work;
        const QByteArray sequence = QByteArray::fromHex("00000018" "66747970" "6d736631" "00000000" "6d736631" "69736f38"
                                                        "00000008" "6d6f6f76");
        const QString path = writeFileIn(QDir(work.path()), QStringLiteral("burst.heics"), sequence);
        const pictureReading reading = readPictureFile(path);
        QVERIFY(reading.picture.isNull());
        QCOMPARE(reading.problem,
            QStringLiteral("It is an image sequence with no still picture; only still pictures can be read."));
    }

    // The size checked is the size decoded: a 1200 x 1000 picture whose
    // ispe box claims 100 x 100 is refused as damaged once libheif has
    // decoded it, before any buffer of its size is made here, whatever the
    // limit.
    void heifDecodingLargerThanItClaimsIsRefused_data()
    {
        QTest::addColumn<int>("maxMegapixels");
        QTest::newRow("under the smallest limit") << 1;
        QTest::newRow("under the default limit") << defaultMaxMegapixels;
    }
    void heifDecodingLargerThanItClaimsIsRefused()
    {
        QFETCH(int, maxMegapixels);
        const QString lying = fixture(QStringLiteral("heic-lying-ispe.heic"));
        QCOMPARE(claimedSize(lying), QSize(100, 100));
        const QString refusal = QStringLiteral(
            "The file is damaged: its picture decodes to 1200 \u00d7 1000 pixels, where its header says 100 \u00d7 100.");
        const pictureReading reading = readPictureFile(lying, maxMegapixels);
        QVERIFY(reading.picture.isNull());
        QCOMPARE(reading.problem, refusal);
        int buffersMade = 0;
        const workingPictureReading working = readWorkingPicture(lying, [&buffersMade](QSize size) {
            ++buffersMade;
            return allocateSourceBuffer(size);
        }, {}, maxMegapixels);
        QVERIFY(working.isNull());
        QCOMPARE(working.problem, refusal);
        QCOMPARE(buffersMade, 0);
    }

    // A colour description libheif answers with an error (reserved colour
    // primaries) leaves the picture without a colour space, and nothing
    // behind (the sanitizer build checks).
    void heifColourDescriptionLibheifRefuses()
    {
        const pictureReading reading = readPictureFile(fixture(QStringLiteral("heic-unknown-primaries.heic")));
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QVERIFY(!reading.picture.colorSpace().isValid());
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
            // One sentence: no line break of libheif's, no stray full stop.
            QVERIFY2(!reading.problem.contains(QLatin1Char('\n')), qPrintable(reading.problem));
            QVERIFY2(!reading.problem.contains(QStringLiteral(" .")) && !reading.problem.contains(QStringLiteral("..")),
                qPrintable(reading.problem));
            QVERIFY(reading.problem.endsWith(QLatin1Char('.')));
        }
    }

    // libtiff's messages are damage when they say where pixels were lost
    // (a tag that lays them out, their strips), never for a whole file;
    // they reach the log naming the file, without libtiff's placeholder
    // name for it. A 16-bit CMYK picture, which neither Qt's plugin nor
    // libtiff's RGBA interface reads, is read.
    void tiffDamageIsToldByWhereItArises_data()
    {
        QTest::addColumn<QByteArray>("tiff");
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QRgb>("firstPixel");
        const QSize size(8, 6);
        QByteArray rgb;
        for (int i = 0; i < size.width() * size.height(); ++i)
            rgb.append(char(40)).append(char(i * 5)).append(char(200));
        QTest::newRow("whole") << uncompressedTiff(size, 2, 3, 8, rgb) << QString() << qRgb(40, 0, 200);
        QTest::newRow("StripOffsets claiming 3 strips of 6")
            << uncompressedTiff(size, 2, 3, 8, rgb, 3) << QStringLiteral("TIFF tag StripOffsets is damaged")
            << qRgb(40, 0, 200);
        // Cyan 0x4000 and black 0x8000 of 0xffff: red a quarter short of what half
        // of black leaves, green and blue all of it.
        QByteArray cmyk;
        for (int i = 0; i < size.width() * size.height(); ++i)
            for (const quint16 ink : { 0x4000, 0, 0, 0x8000 })
                cmyk.append(char(ink & 0xff)).append(char(ink >> 8));
        QTest::newRow("16-bit CMYK") << uncompressedTiff(size, 5, 4, 16, cmyk) << QString() << qRgb(96, 127, 127);
    }
    void tiffDamageIsToldByWhereItArises()
    {
        QFETCH(QByteArray, tiff);
        QFETCH(QString, damage);
        QFETCH(QRgb, firstPixel);
        QTemporaryDir work;
        const QString path = writeFileIn(QDir(work.path()), QStringLiteral("picture.tif"), tiff);
        warningWatch watch;
        const pictureReading reading = readPictureFile(path);
        const QString said = watch.take();
        QVERIFY2(!reading.picture.isNull(), qPrintable(reading.problem));
        QCOMPARE(reading.picture.size(), QSize(8, 6));
        QCOMPARE(reading.damage, damage);
        QCOMPARE(reading.picture.pixel(0, 0), firstPixel);
        QVERIFY2(!said.contains(QStringLiteral("foo")), qPrintable(said));
        for (const QString& line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(line.startsWith(QDir::toNativeSeparators(path) + QStringLiteral(": ")), qPrintable(line));
        QCOMPARE(said.isEmpty(), damage.isEmpty());
    }

    // A TIFF libtiff cannot decode here is refused as unsupported, not as
    // damaged: its compression (JPEG 2000, scheme 34712) has no codec in
    // libtiff.
    void unsupportedTiffIsNotCalledDamaged()
    {
        QByteArray tiff = uncompressedTiff(QSize(8, 6), 2, 3, 8, QByteArray(8 * 6 * 3, char(60)));
        constexpr int compressionValue = 8 + 2 + 3 * 12 + 8; // the fourth entry's value
        qToLittleEndian(quint16(34712), tiff.data() + compressionValue);
        QTemporaryDir work;
        warningWatch watch;
        const pictureReading reading = readPictureFile(writeFileIn(QDir(work.path()), QStringLiteral("j2k.tif"), tiff));
        QVERIFY(reading.picture.isNull());
        QCOMPARE(reading.problem, QStringLiteral("This TIFF's compression (scheme 34712) is not supported."));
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
