// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// TIFF, through Qt's plugin, which reads with libtiff: libtiff says what it
// could not read only through its process-wide message handlers, and Qt's
// plugin neither reads 16-bit CMYK nor tells a resolution of zero from none.

#include "tiffFormat.h"

#include "decoderMessages.h"
#include "pictureFormat.h"

#include <QByteArray>
#include <QTransform>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {
// Where the thread stands in reading a TIFF, which decides what libtiff's
// messages mean for the picture: libtiff's handlers are the same for every
// thread, each thread reads its own file.
enum class tiffStage {
    header,   // the first directory, as Qt's reader reads it
    counting, // every directory, to count the pictures: not the first picture's own
    pixels,   // the first picture's strips or tiles
    ownLook,  // our own look at the file, which Qt's reader reads again
};
thread_local tiffStage stage = tiffStage::header;

class inStage {
public:
    explicit inStage(tiffStage now) : before_(stage) { stage = now; }
    ~inStage() { stage = before_; }
    inStage(const inStage&) = delete;
    inStage& operator=(const inStage&) = delete;

private:
    tiffStage before_;
};

// libtiff's message without its module (a function of libtiff's) and
// without the name Qt's plugin opens every file under ("foo"), which
// libtiff puts before many of them; its semicolons would split the
// damage's list.
QString cleaned(const char* format, va_list arguments)
{
    std::array<char, 1024> text {};
    std::vsnprintf(text.data(), text.size(), format, arguments);
    QString message = QString::fromLocal8Bit(text.data()).trimmed();
    const QLatin1String placeholder("foo: ");
    if (message.startsWith(placeholder))
        message.remove(0, placeholder.size());
    message.replace(QStringLiteral(": foo: "), QStringLiteral(": "));
    message.replace(QStringLiteral("; "), QStringLiteral(", "));
    while (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return message;
}

// The tag that lays out the pixels (their size, samples, strips, colour
// map) whose value libtiff could not take, if a directory warning is about
// one: libtiff names a tag that failed (a wrong count, type or value, an
// unreadable or missing field) in quotes, and its own repairs that cost no
// pixel ("Photometric tag is missing, assuming data is YCbCr", made for
// old-style JPEG files that read right) without. A failed tag of any
// other kind (a date, a camera maker's own) costs no pixel either.
const char* failedPixelTag(const QString& message)
{
    static const char* const tags[] = { "ImageWidth", "ImageLength", "BitsPerSample", "Compression",
        "PhotometricInterpretation", "FillOrder", "StripOffsets", "SamplesPerPixel", "RowsPerStrip",
        "StripByteCounts", "PlanarConfiguration", "ColorMap", "TileWidth", "TileLength", "TileOffsets",
        "TileByteCounts", "ExtraSamples", "SampleFormat", "YCbCrSubsampling", "JPEGTables", "Predictor" };
    const QStringList parts = message.split(QLatin1Char('"'));
    for (qsizetype quoted = 1; quoted < parts.size() - 1; quoted += 2)
        for (const char* tag : tags)
            if (parts[quoted].compare(QLatin1String(tag), Qt::CaseInsensitive) == 0)
                return tag;
    return nullptr;
}

// Notices libtiff gives while it sets up to decode strips whose pixels it
// then decodes whole, known by the message they are made from (the place in
// libtiff that gives them), not by words in what they say. Every other
// message given while the pixels are decoded says some were lost.
bool isNoticeOfAWholeDecode(const char* format)
{
    static const char* const notices[] = {
        "Old-style LZW codes, convert file",
        "Deprecated and troublesome old-style JPEG compression mode",
        "Auto-corrected former TIFF subsampling values",
        "The JPEG strip/tile is encoded with progressive mode",
        "Assuming 8-bit colormap",
    };
    return std::any_of(std::begin(notices), std::end(notices),
                       [format](const char* notice) { return std::strncmp(format, notice, std::strlen(notice)) == 0; });
}

// The last error libtiff gave on this thread while a picture's first
// directory was read, for the refusal when Qt's reader then gives up
// (which says only "Unable to read image data"). Plain characters: a
// thread_local with a destructor breaks MinGW-w64's threads.
thread_local std::array<char, 512> lastHeaderError {};

void heard(const char* format, va_list arguments, bool isError)
{
    if (stage == tiffStage::ownLook)
        return;
    const QString message = cleaned(format, arguments);
    if (stage == tiffStage::pixels && (isError || !isNoticeOfAWholeDecode(format)))
        decoderMessages::noteDamage(QStringLiteral("TIFF pixel data could not all be read"));
    if (stage == tiffStage::header) {
        if (const char* tag = failedPixelTag(message))
            decoderMessages::noteDamage(QStringLiteral("TIFF tag %1 is damaged").arg(QLatin1String(tag)));
        if (isError)
            qstrncpy(lastHeaderError.data(), message.toUtf8().constData(), lastHeaderError.size());
    }
    qWarning("TIFF %s: %s", isError ? "error" : "warning", qUtf8Printable(message));
}

void warned(const char*, const char* format, va_list arguments)
{
    heard(format, arguments, false);
}

void failed(const char*, const char* format, va_list arguments)
{
    heard(format, arguments, true);
}

// libtiff reading a QIODevice, for our own look at the file.
tsize_t readDevice(thandle_t device, tdata_t into, tsize_t bytes)
{
    return tsize_t(static_cast<QIODevice*>(device)->read(static_cast<char*>(into), qint64(bytes)));
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t seekDevice(thandle_t handle, toff_t offset, int whence)
{
    auto* device = static_cast<QIODevice*>(handle);
    const qint64 base = whence == SEEK_CUR ? device->pos() : whence == SEEK_END ? device->size() : 0;
    const qint64 position = base + qint64(offset);
    return position >= 0 && device->seek(position) ? toff_t(position) : toff_t(-1);
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t device)
{
    return toff_t(static_cast<QIODevice*>(device)->size());
}

int mapNothing(thandle_t, tdata_t*, toff_t*)
{
    return 0;
}

void unmapNothing(thandle_t, tdata_t, toff_t) {}

struct tiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using openedTiff = std::unique_ptr<TIFF, tiffCloser>;

openedTiff openQuietly(QIODevice& file)
{
    file.seek(0);
    return openedTiff(TIFFClientOpen("picture", "rm", &file, readDevice, writeNothing, seekDevice, closeNothing,
                                     deviceSize, mapNothing, unmapNothing));
}

template <typename T>
T field(TIFF* tiff, ttag_t tag, T otherwise)
{
    T value {};
    return TIFFGetFieldDefaulted(tiff, tag, &value) ? value : otherwise;
}

bool isDeepCmyk(TIFF* tiff)
{
    return field<uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_SEPARATED
        && field<uint16_t>(tiff, TIFFTAG_INKSET, INKSET_CMYK) == INKSET_CMYK
        && field<uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1) == 16 && field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) >= 4;
}

// Turns the picture as Qt's automatic transformation turns it: a quarter
// turn anticlockwise on its own, otherwise the mirrorings first and then a
// quarter turn clockwise.
QImage turned(const QImage& picture, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationRotate270)
        return picture.transformed(QTransform().rotate(270));
    QImage result = picture.mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                     turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90))
        result = result.transformed(QTransform().rotate(90));
    return result;
}

// 16 bits of cyan, magenta, yellow and black a sample (and any extra
// samples, left out), which Qt's plugin and libtiff's RGBA interface both
// refuse: turned into 16-bit RGB with libtiff's own arithmetic for 8-bit
// CMYK (each ink takes its share of what black leaves).
QImage readDeepCmyk(TIFF* tiff, QString* problem)
{
    const auto width = field<uint32_t>(tiff, TIFFTAG_IMAGEWIDTH, 0);
    const auto height = field<uint32_t>(tiff, TIFFTAG_IMAGELENGTH, 0);
    const int samples = field<uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    if (TIFFIsTiled(tiff) || field<uint16_t>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG) {
        *problem = QStringLiteral("This kind of TIFF is not supported: 16-bit CMYK in tiles or planes.");
        return {};
    }
    QImage picture(int(width), int(height), QImage::Format_RGBX64);
    if (picture.isNull()) {
        *problem = QStringLiteral("There is not enough memory to read the picture.");
        return {};
    }
    std::vector<uint16_t> row(size_t(std::max<tmsize_t>(TIFFScanlineSize(tiff), 0)) / 2 + 1);
    if (row.size() < size_t(width) * size_t(samples)) {
        *problem = QStringLiteral("The file is damaged: its TIFF rows are shorter than its pictures.");
        return {};
    }
    for (uint32_t y = 0; y < height; ++y) {
        auto* pixel = reinterpret_cast<QRgba64*>(picture.scanLine(int(y)));
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0) {
            // libtiff has said why; the rows it could not read are white.
            for (uint32_t rest = y; rest < height; ++rest)
                std::fill_n(reinterpret_cast<QRgba64*>(picture.scanLine(int(rest))), width, QRgba64::fromRgba64(~0ull));
            break;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t* ink = row.data() + size_t(x) * size_t(samples);
            const quint32 left = 0xffffu - ink[3];
            const auto channel = [left](uint16_t value) { return quint16(left * (0xffffu - value) / 0xffffu); };
            pixel[x] = QRgba64::fromRgba64(channel(ink[0]), channel(ink[1]), channel(ink[2]), 0xffff);
        }
    }
    float x = 0, y = 0;
    const uint16_t unit = field<uint16_t>(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0
        && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        const double perUnit = unit == RESUNIT_INCH ? 100 / 2.54 : 100;
        picture.setDotsPerMeterX(qRound(x * perUnit));
        picture.setDotsPerMeterY(qRound(y * perUnit));
    }
    return picture;
}

// What the plugin must not be left to read: a picture that libtiff cannot
// decode, or that the plugin reads through libtiff's RGBA interface and
// that interface cannot take, is refused as unsupported, which it is (the
// plugin would call it damaged); a 16-bit CMYK one is read here. Nothing
// for every other picture.
std::optional<QImage> readOtherwise(TIFF* tiff, QImageReader& reader, QString* problem)
{
    const uint16_t compression = field<uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (!TIFFIsCODECConfigured(compression)) {
        *problem = QStringLiteral("This TIFF's compression (scheme %1) is not supported.").arg(compression);
        return QImage();
    }
    if (isDeepCmyk(tiff)) {
        const inStage reading(tiffStage::pixels);
        const QImage picture = readDeepCmyk(tiff, problem);
        return picture.isNull() ? picture : turned(picture, reader.transformation());
    }
    // The plugin reads 8- and 16-bit grey, palettes and 16- and 32-bit RGB
    // itself, every other kind (8-bit CMYK, YCbCr, ...) through the RGBA
    // interface.
    const QImage::Format format = reader.imageFormat();
    const bool readAsRgba = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    if (std::array<char, 1024> reason {}; readAsRgba && !TIFFRGBAImageOK(tiff, reason.data())) {
        *problem = QStringLiteral("This kind of TIFF is not supported: %1.")
                       .arg(QString::fromLocal8Bit(reason.data()).remove(QStringLiteral("Sorry, ")));
        return QImage();
    }
    return std::nullopt;
}

class tiffRules : public pictureFormat {
public:
    QImage read(QIODevice& file, QImageReader& reader, QStringList* damage, QString* problem) const override
    {
        const qint64 position = file.pos();
        std::optional<QImage> own;
        {
            const inStage looking(tiffStage::ownLook);
            if (const openedTiff tiff = openQuietly(file))
                own = readOtherwise(tiff.get(), reader, problem);
        }
        file.seek(position);
        if (own)
            return *own;
        const inStage reading(tiffStage::pixels);
        QImage picture = pictureFormat::read(file, reader, damage, problem);
        if (picture.isNull() && lastHeaderError[0] != '\0')
            *damage << QStringLiteral("TIFF directory cannot be read (%1)").arg(QString::fromUtf8(lastHeaderError.data()));
        return picture;
    }

    // Asked first of every TIFF: the reading of a new file starts here.
    int pictureCount(QImageReader& reader) const override
    {
        lastHeaderError[0] = '\0';
        const inStage counting(tiffStage::counting);
        return std::max(reader.imageCount(), 1);
    }

protected:
    // The first directory's X and Y resolution, both more than zero, in
    // inches (libtiff's default unit) or centimetres.
    bool resolutionStated(QIODevice& file) const override
    {
        const inStage looking(tiffStage::ownLook);
        const openedTiff tiff = openQuietly(file);
        if (!tiff)
            return false;
        float x = 0, y = 0;
        const uint16_t unit = field<uint16_t>(tiff.get(), TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        return TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y)
            && x > 0 && y > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER);
    }

};

} // namespace

void hearTiffMessages()
{
    static const bool installed = [] {
        TIFFSetWarningHandler(warned);
        TIFFSetErrorHandler(failed);
        return true;
    }();
    Q_UNUSED(installed);
}

const pictureFormat& tiffFormat()
{
    static const tiffRules rules;
    return rules;
}
