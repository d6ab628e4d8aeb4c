// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Our JPEG decoder against Qt's reader: for every kind of JPEG (baseline,
// progressive, 4:4:4 to 4:2:0, greyscale, CMYK and YCCK, all eight EXIF
// orientations, cut short, damaged, refused), the source buffer it decodes
// into must be exactly the one the filter makes of Qt's picture, and the
// damage, the refusals and what is said on the terminal the same.
#include "imageBridge.h"
#include "jpegDecoder.h"
#include "moxelFilter.h"
#include "pictureFile.h"
#include "workingMemory.h"
#include "pictureFiles.h"
#include "syntheticPhoto.h"
#include "warningWatch.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

enum class colours { ycc444, ycc422, ycc420, grey, cmyk, ycck };

// A JPEG written with libjpeg itself, for the kinds Qt's writer never makes
// (CMYK, YCCK, other subsamplings). CMYK values are made from the picture's
// colours the way Photoshop stores them: inverted, with an Adobe marker.
QByteArray libjpegFile(const QImage& picture, colours kind, bool progressive, int quality = 90)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    const bool grey = kind == colours::grey;
    const bool fourChannels = kind == colours::cmyk || kind == colours::ycck;
    info.input_components = grey ? 1 : fourChannels ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : fourChannels ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (kind == colours::ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    const int horizontal = kind == colours::ycc444 ? 1 : 2;
    const int vertical = kind == colours::ycc420 || kind == colours::ycck ? 2 : 1;
    info.comp_info[0].h_samp_factor = horizontal;
    info.comp_info[0].v_samp_factor = vertical;
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(size_t(rgb.width()) * 4);
    while (info.next_scanline < info.image_height) {
        const uchar* in = rgb.constScanLine(int(info.next_scanline));
        for (int x = 0; x < rgb.width(); ++x) {
            const int r = in[3 * x], g = in[3 * x + 1], b = in[3 * x + 2];
            if (grey) {
                row[size_t(x)] = uchar((r * 30 + g * 59 + b * 11) / 100);
            } else if (fourChannels) {
                const int k = std::min({ 255 - r, 255 - g, 255 - b });
                const auto ink = [k](int c) { return k == 255 ? 0 : (255 - c - k) * 255 / (255 - k); };
                row[4 * size_t(x)] = uchar(255 - ink(r));
                row[4 * size_t(x) + 1] = uchar(255 - ink(g));
                row[4 * size_t(x) + 2] = uchar(255 - ink(b));
                row[4 * size_t(x) + 3] = uchar(255 - k);
            } else {
                std::copy(in + 3 * x, in + 3 * x + 3, row.begin() + 3 * x);
            }
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

// A sequential JPEG in three scans, one a component, as few encoders write
// it: a file cut between two of them lacks whole components.
QByteArray threeScanFile(const QImage& picture)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* memory = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &memory, &size);
    info.image_width = JDIMENSION(rgb.width());
    info.image_height = JDIMENSION(rgb.height());
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    static const jpeg_scan_info scans[] = { { 1, { 0 }, 0, 63, 0, 0 }, { 1, { 1 }, 0, 63, 0, 0 }, { 1, { 2 }, 0, 63, 0, 0 } };
    info.scan_info = scans;
    info.num_scans = 3;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW rows[] = { const_cast<uchar*>(rgb.constScanLine(int(info.next_scanline))) };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    QByteArray bytes(reinterpret_cast<const char*>(memory), qsizetype(size));
    std::free(memory);
    return bytes;
}

QByteArray qtFile(const QImage& picture, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    writer.setQuality(90);
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return buffer.data();
}

// The same file with the first component of its first scan pointing at a
// Huffman table never defined: libjpeg gives up once the pixels begin.
QByteArray withUndefinedHuffmanTable(QByteArray jpeg)
{
    const qsizetype scan = jpeg.indexOf(QByteArray("\xff\xda", 2));
    if (scan >= 0)
        jpeg[scan + 6] = char(0x22);
    return jpeg;
}

// The same file with a stretch in the middle of its last scan set to one
// bits (0xff, stuffed with 0x00), which no Huffman code is made of.
QByteArray withBadHuffmanCodes(QByteArray jpeg)
{
    const qsizetype scan = jpeg.lastIndexOf(QByteArray("\xff\xda", 2));
    qsizetype at = (scan + jpeg.size()) / 2;
    if (jpeg[at - 1] == char(0xff))
        ++at;
    for (const qsizetype end = at + 16; at + 1 < end; at += 2) {
        jpeg[at] = char(0xff);
        jpeg[at + 1] = char(0x00);
    }
    return jpeg;
}

// The JPEG with `count` bytes of its last scan's data flipped, spread over
// the scan: each decoder meets bad codes where its input buffer stands.
QByteArray withFlippedScanBytes(QByteArray jpeg, int count)
{
    const qsizetype scan = jpeg.lastIndexOf(QByteArray("\xff\xda", 2)) + 64;
    const qsizetype length = jpeg.size() - 2 - scan;
    for (int i = 1; i <= count; ++i) {
        const qsizetype at = scan + length * i / (count + 1);
        if (jpeg[at] != char(0xff) && jpeg[at - 1] != char(0xff))
            jpeg[at] = char(~jpeg[at] & 0x7f);
    }
    return jpeg;
}

// The source buffer the filter makes of what Qt's reader gives today.
cv::Mat sourceFromQt(const QImage& picture)
{
    moxelFilter filter;
    filter.setImage(picture);
    return filter.workingBuffers().sourceImage.clone();
}

QString firstDifference(const cv::Mat& got, const cv::Mat& expected)
{
    if (got.size() != expected.size() || got.type() != expected.type())
        return QStringLiteral("size %1 x %2, expected %3 x %4")
            .arg(got.cols).arg(got.rows).arg(expected.cols).arg(expected.rows);
    for (int y = 0; y < got.rows; ++y)
        for (int x = 0; x < got.cols; ++x)
            if (got.at<cv::Vec3b>(y, x) != expected.at<cv::Vec3b>(y, x)) {
                const cv::Vec3b g = got.at<cv::Vec3b>(y, x), e = expected.at<cv::Vec3b>(y, x);
                return QStringLiteral("pixel (%1, %2): BGR %3 %4 %5, Qt's %6 %7 %8")
                    .arg(x).arg(y).arg(g[0]).arg(g[1]).arg(g[2]).arg(e[0]).arg(e[1]).arg(e[2]);
            }
    return {};
}

} // namespace

class tst_jpegdecode : public QObject {
    Q_OBJECT

    QTemporaryDir dir;


private slots:
    void initTestCase()
    {
        QBuffer buffer;
        const QByteArray jpeg = qtFile(syntheticPhoto(8, 8), false);
        buffer.setData(jpeg);
        buffer.open(QIODevice::ReadOnly);
        if (!jpegDecoder(buffer).isReady())
            QSKIP("This build reads JPEGs with Qt's reader only.");
    }

    void decodesAsQtReads_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<QString>("kind"); // describePictureFile's words, to know the case is what it says
        QTest::addColumn<bool>("damaged");

        const QImage odd = syntheticPhoto(37, 23, 3);
        const QImage tall = syntheticPhoto(38, 41, 4); // several bands of rows
        QTest::newRow("baseline 4:2:0 (Qt's writer)") << qtFile(odd, false) << "jpeg baseline 3" << false;
        QTest::newRow("progressive 4:2:0 (Qt's writer)") << qtFile(odd, true) << "jpeg progressive 3" << false;
        QTest::newRow("baseline 4:4:4") << libjpegFile(odd, colours::ycc444, false) << "jpeg baseline 3" << false;
        QTest::newRow("baseline 4:2:2") << libjpegFile(tall, colours::ycc422, false) << "jpeg baseline 3" << false;
        QTest::newRow("progressive 4:2:2") << libjpegFile(odd, colours::ycc422, true) << "jpeg progressive 3" << false;
        QTest::newRow("greyscale") << libjpegFile(odd, colours::grey, false) << "jpeg baseline 1" << false;
        QTest::newRow("greyscale (Qt's writer)")
            << qtFile(odd.convertToFormat(QImage::Format_Grayscale8), false) << "jpeg baseline 1" << false;
        QTest::newRow("progressive greyscale") << libjpegFile(tall, colours::grey, true) << "jpeg progressive 1" << false;
        QTest::newRow("CMYK") << libjpegFile(odd, colours::cmyk, false) << "jpeg baseline 4" << false;
        QTest::newRow("YCCK") << libjpegFile(tall, colours::ycck, false) << "jpeg baseline 4" << false;
        QTest::newRow("progressive CMYK") << libjpegFile(odd, colours::cmyk, true) << "jpeg progressive 4" << false;
        QTest::newRow("CMYK from an image editor") << readFile(QFINDTESTDATA("data/cmyk-16x8.jpg")) << "jpeg baseline 4" << false;
        QTest::newRow("one pixel") << qtFile(syntheticPhoto(1, 1), false) << "jpeg baseline 3" << false;
        QTest::newRow("one column") << qtFile(syntheticPhoto(1, 19), true) << "jpeg progressive 3" << false;
        QTest::newRow("low quality") << libjpegFile(odd, colours::ycc420, false, 20) << "jpeg baseline 3" << false;

        // Every EXIF orientation, on pictures of several bands and odd sizes.
        for (quint16 orientation = 1; orientation <= 8; ++orientation) {
            QTest::addRow("EXIF %d", orientation)
                << withExifOrientation(qtFile(tall, false), orientation) << "jpeg baseline 3" << false;
            QTest::addRow("EXIF %d, CMYK", orientation)
                << withExifOrientation(libjpegFile(tall, colours::cmyk, false), orientation) << "jpeg baseline 4" << false;
        }
        QTest::newRow("EXIF 6, greyscale")
            << withExifOrientation(libjpegFile(odd, colours::grey, true), 6) << "jpeg progressive 1" << false;
        QTest::newRow("EXIF 0 (not an orientation)")
            << withExifOrientation(qtFile(odd, false), 0) << "jpeg baseline 3" << false;

        // Cut short or damaged: filled in as Qt fills them in, with the same reason.
        const QImage larger = syntheticPhoto(61, 45, 5);
        const QByteArray baseline = qtFile(larger, false);
        const QByteArray progressive = qtFile(larger, true);
        const QByteArray cmyk = libjpegFile(larger, colours::cmyk, false);
        QTest::newRow("baseline cut at 60 %") << baseline.left(baseline.size() * 6 / 10) << "jpeg baseline 3" << true;
        QTest::newRow("baseline without its end marker") << baseline.chopped(2) << "jpeg baseline 3" << false;
        QTest::newRow("progressive cut at 60 %")
            << progressive.left(progressive.size() * 6 / 10) << "jpeg progressive 3" << true;
        QTest::newRow("progressive cut at 20 %")
            << progressive.left(progressive.size() * 2 / 10) << "jpeg progressive 3" << true;
        // Between two scans: libjpeg is handed an end marker and says nothing.
        qsizetype thirdScan = -1;
        for (int scan = 0; scan < 3; ++scan)
            thirdScan = progressive.indexOf(QByteArray("\xff\xda", 2), thirdScan + 1);
        QTest::newRow("progressive cut between scans") << progressive.left(thirdScan) << "jpeg progressive 3" << true;
        const QByteArray threeScans = threeScanFile(larger);
        QTest::newRow("sequential in three scans") << threeScans << "jpeg baseline 3" << false;
        QTest::newRow("sequential in three scans, cut between two")
            << threeScans.left(threeScans.lastIndexOf(QByteArray("\xff\xda", 2))) << "jpeg baseline 3" << true;
        QTest::newRow("CMYK cut at 50 %") << cmyk.left(cmyk.size() / 2) << "jpeg baseline 4" << true;
        QTest::newRow("EXIF 6, cut at 50 %")
            << withExifOrientation(baseline, 6).left(baseline.size() / 2) << "jpeg baseline 3" << true;
        QTest::newRow("bad Huffman codes") << withBadHuffmanCodes(baseline) << "jpeg baseline 3" << true;
        QTest::newRow("bad Huffman codes in the last scan") << withBadHuffmanCodes(progressive) << "jpeg progressive 3" << true;
        QTest::newRow("junk after the end") << baseline + QByteArray(100, 'x') << "jpeg baseline 3" << false;
        // Several reads long, the scan damaged in many places.
        const QByteArray photo = libjpegFile(syntheticPhoto(640, 480, 9), colours::ycc420, false, 95);
        QTest::newRow("bad codes over many reads") << withFlippedScanBytes(photo, 40) << "jpeg baseline 3" << true;
        // Said while the header is read, before any pixel: damage all the same.
        QByteArray junkInHeader = baseline;
        junkInHeader.insert(junkInHeader.indexOf(QByteArray("\xff\xda", 2)), QByteArray(5, 'j'));
        QTest::newRow("junk between header markers") << junkInHeader << "jpeg baseline 3" << true;
    }

    void decodesAsQtReads()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(QString, kind);
        QFETCH(bool, damaged);
        const QString path = writeFileIn(dir.path(), QStringLiteral("picture.jpg"), jpeg);
        QCOMPARE(describePictureFile(path), kind);

        warningWatch watch;
        const pictureReading qt = readPictureFile(path);
        const QString qtSaid = watch.take();
        QVERIFY2(!qt.picture.isNull(), qPrintable(qt.problem));
        const cv::Mat expected = sourceFromQt(qt.picture);
        watch.take();

        // Rows told as arrived are final: a pass may read them at once.
        std::vector<double> fractions;
        cv::Mat buffer;
        int arrivedRows = 0;
        bool arrivedFinal = true;
        const auto makeBuffer = [&buffer](QSize size) { return buffer = allocateSourceBuffer(size); };
        const auto arrived = [&](int rows) {
            arrivedFinal = arrivedFinal && rows > arrivedRows && firstDifference(buffer.rowRange(0, rows),
                                                                                 expected.rowRange(0, rows)).isEmpty();
            arrivedRows = rows;
        };
        const workingPictureReading ours = readWorkingPicture(
            path, makeBuffer, [&fractions](double fraction) { fractions.push_back(fraction); }, defaultMaxMegapixels,
            arrived);
        const QString weSaid = watch.take();
        QVERIFY(arrivedFinal);
        QVERIFY(arrivedRows == 0 || arrivedRows == expected.rows);
        QVERIFY2(ours.problem.isEmpty(), qPrintable(ours.problem));
        QVERIFY(ours.picture.isNull()); // decoded by our decoder, not handed to Qt's
        const QString difference = firstDifference(ours.source, expected);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        QCOMPARE(ours.damage, qt.damage);
        QCOMPARE(!ours.damage.isEmpty(), damaged);
        QCOMPARE(weSaid, qtSaid);
        QVERIFY(!fractions.empty());
        QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
        QCOMPARE(fractions.back(), 1.0);
    }

    // A reading asked to stop gives up between bands of rows.
    void readingStopsWhenAsked()
    {
        const QString path = writeFileIn(dir.path(), QStringLiteral("stopped.jpg"),
                                         qtFile(syntheticPhoto(64, 200, 3), false));
        int asked = 0;
        QVERIFY_THROWS_EXCEPTION(readingStopped, readWorkingPicture(path, allocateSourceBuffer, {}, defaultMaxMegapixels,
                                                                    {}, [&asked] { return ++asked == 3; }));
        QCOMPARE(asked, 3);
    }

    // What Qt's reader refuses, or what libjpeg gives up on, is refused with
    // the same words; the refusals checked before decoding come first.
    void refusesAsQtReads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<int>("maxMegapixels");
        QTest::addColumn<bool>("refused"); // by Qt's reader too; else it reads what libjpeg gives up on

        const QByteArray jpeg = qtFile(syntheticPhoto(61, 45, 6), false);
        const auto grey = [](int width, int height) {
            QImage picture(width, height, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            return picture;
        };
        QTest::newRow("undefined Huffman table") << "huffman.jpg" << withUndefinedHuffmanTable(jpeg) << 268 << true;
        // Qt's reader reads the file again from its start: the header's warning is said once.
        QByteArray junkInHeader = withUndefinedHuffmanTable(jpeg);
        junkInHeader.insert(junkInHeader.indexOf(QByteArray("\xff\xda", 2)), QByteArray(5, 'j'));
        QTest::newRow("junk in the header, undefined Huffman table") << "junk.jpg" << junkInHeader << 268 << true;
        QTest::newRow("header cut short") << "header.jpg" << jpeg.left(40) << 268 << true;
        QTest::newRow("no scan") << "noscan.jpg" << jpeg.left(jpeg.indexOf(QByteArray("\xff\xda", 2))) << 268 << true;
        // 1100 x 1000 is over one megapixel: refused before any pixel is decoded.
        QTest::newRow("too many pixels") << "large.jpg" << qtFile(grey(1100, 1000), false)
                                         << 1 << true;
        QTest::newRow("too many pixels once turned")
            << "large-turned.jpg" << withExifOrientation(qtFile(grey(1000, 1100), false), 6)
            << 1 << true;
        QTest::newRow("no such file") << "missing.jpg" << QByteArray() << 268 << true;
        QTest::newRow("empty file") << "empty.jpg" << QByteArray("") << 268 << true;
    }

    void refusesAsQtReads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, jpeg);
        QFETCH(int, maxMegapixels);
        QFETCH(bool, refused);
        const QString path = dir.filePath(name);
        if (!jpeg.isNull())
            writeFile(path, jpeg);

        warningWatch watch;
        const pictureReading qt = readPictureFile(path, maxMegapixels);
        const QString qtSaid = watch.take();
        const workingPictureReading ours = readWorkingPicture(path, allocateSourceBuffer, {}, maxMegapixels);
        QCOMPARE(watch.take(), qtSaid);
        QCOMPARE(qt.picture.isNull(), refused);
        if (refused) {
            QVERIFY(ours.isNull());
            QCOMPARE(ours.problem, qt.problem);
        } else {
            // Qt's reader reads what libjpeg cannot: ours hands it over to it.
            QVERIFY(ours.source.empty());
            QCOMPARE(ours.picture, qt.picture);
            QCOMPARE(ours.damage, qt.damage);
        }
    }

    // The filter takes the decoded buffer as its source, without a copy,
    // and filters it as it filters Qt's picture.
    void filterAdoptsTheDecodedBuffer()
    {
        const QString path = writeFileIn(dir.path(), QStringLiteral("adopt.jpg"),
            withExifOrientation(qtFile(syntheticPhoto(45, 30, 7), false), 8));
        workingPictureReading ours = readWorkingPicture(path, allocateSourceBuffer);
        QVERIFY(!ours.source.empty());
        const uchar* pixels = ours.source.data;
        moxelFilter fromOurs;
        QVERIFY(fromOurs.setSourceImage(std::move(ours.source), ours.width, filterParameters {}, passControl {}));
        QCOMPARE(fromOurs.workingBuffers().sourceImage.data, pixels);
        moxelFilter fromQt;
        fromQt.setImage(readPicture(path));
        QCOMPARE(fromOurs.resultImage(), fromQt.resultImage());
    }
};

QTEST_GUILESS_MAIN(tst_jpegdecode)
#include "tst_jpegdecode.moc"
