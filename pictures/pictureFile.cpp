// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureFile.h"

#include "decoderMessages.h"
#include "freedMemory.h"
#include "heifPicture.h"
#include "jpegFormat.h"
#include "ownedProfile.h"
#include "pictureFormat.h"
#include "regularFile.h"
#include "tiffFormat.h"

#include <QColorSpace>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <optional>

namespace {

// Qt's reasons are phrases ("Unsupported image format"); ours are sentences.
QString asSentence(QString reason)
{
    if (reason.isEmpty())
        return QStringLiteral("The file cannot be read as a picture.");
    if (!reason.endsWith(QLatin1Char('.')) && !reason.endsWith(QLatin1Char('!')))
        reason += QLatin1Char('.');
    return reason;
}

// Bytes of the picture as Qt would allocate it: rows padded to 4 bytes.
qint64 decodedBytes(QSize size, int bitsPerPixel)
{
    return (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4 * size.height();
}

QString tooLarge(QSize size, qint64 megapixels)
{
    return QStringLiteral("The picture is too large: %1 \u00d7 %2 pixels (at most %3 megapixels).")
        .arg(size.width())
        .arg(size.height())
        .arg(megapixels);
}

// The size `reader` will decode the picture on `device` to: what its header
// really means for the formats whose size() Qt takes from elsewhere, Qt's
// size() for the others.
QSize sizeToDecode(QIODevice& device, QImageReader& reader)
{
    if (const std::optional<QSize> size = pictureFormatFor(reader.format()).decodedSize(device))
        return *size;
    // Qt tells the size as stored; a quarter turn (EXIF, TIFF orientation)
    // stands it on its side.
    const QSize stored = reader.size();
    return reader.transformation().testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

// Why a picture of `size` in the format `reader` announces must not be read,
// or an empty string. Checked before decoding so that Qt never starts on a
// picture only to refuse it with a warning on the terminal.
QString sizeRefusal(QSize size, QImageReader& reader, int maxMegapixels)
{
    if (!size.isValid())
        return {};
    const QImage::Format format = reader.imageFormat();
    const int bitsPerPixel = format == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 qtLimitBytes = qint64(QImageReader::allocationLimit()) << 20;
    // Only pixels wider than 8 bytes (floating-point formats of other
    // plugins) can reach Qt's limit before the pixel limit.
    const qint64 qtLimitMegapixels = qtLimitBytes > 0 ? qtLimitBytes * 8 / std::max(bitsPerPixel, 1) / 1000000 : 0;
    const qint64 allowedMegapixels
        = qtLimitBytes > 0 ? std::min<qint64>(maxMegapixels, qtLimitMegapixels) : maxMegapixels;
    const bool tooManyPixels = !tooManyPixelsReason(size, maxMegapixels).isEmpty();
    const bool tooManyBytes = qtLimitBytes > 0 && decodedBytes(size, bitsPerPixel) > qtLimitBytes;
    if (!tooManyPixels && !tooManyBytes)
        return {};
    return tooLarge(size, allowedMegapixels);
}

} // namespace

QString otherPicturesNote(int count)
{
    return count > 1 ? QStringLiteral("first of %1 pictures").arg(count) : QString();
}

QString openingNote(int pictureCount, const QString& profileLost)
{
    QStringList notes { otherPicturesNote(pictureCount), profileLost };
    notes.removeAll(QString());
    return notes.join(QStringLiteral("; "));
}

namespace {

// A profile the file carried and Qt could not read: said, since the saved
// file will not have it either.
QString profileLostReason(const QColorSpace& space, const decoderMessages& messages)
{
    if (space.isValid() || messages.profileProblems().isEmpty())
        return {};
    return QStringLiteral("its colour profile cannot be read (%1) and is left out")
        .arg(messages.profileProblems().constFirst());
}

} // namespace

QString tooManyPixelsReason(QSize size, int maxMegapixels)
{
    if (qint64(size.width()) * size.height() <= qint64(maxMegapixels) * 1000000)
        return {};
    return tooLarge(size, maxMegapixels);
}

QString notAPictureFileReason(const QString& fileName)
{
    const QFileInfo info(fileName); // follows links
    if (!info.exists()) {
        if (info.isSymLink())
            return QStringLiteral("It is a link to %1, which does not exist.").arg(QDir::toNativeSeparators(info.symLinkTarget()));
        return QStringLiteral("The file does not exist.");
    }
    if (info.isDir())
        return QStringLiteral("It is a folder, not a picture file.");
    // Qt tells only that it is "not a file"; the system tells the kind.
    if (!info.isFile())
        return specialFileReason(fileName);
    return {};
}

namespace {

// A picture file opened for reading, its size checked.
struct openedPicture {
    std::unique_ptr<QFile> file;
    std::unique_ptr<QImageReader> reader; // every picture but a HEIF one
    std::unique_ptr<heifPicture> heif;    // a HEIF picture
    const pictureFormat* format = nullptr; // the rules of Qt's format, asked before reading
    int pictureCount = 1;
};

// Opens the file and checks what can be checked before decoding; nothing,
// with `problem` saying why, when the picture must not be read.
std::optional<openedPicture> openPicture(const QString& fileName, int maxMegapixels, QString* problem)
{
    // Process-wide setting; made once, so that readers on several threads
    // never write it at the same time.
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(pictureAllocationLimitMB);
        hearTiffMessages();
        return true;
    }();
    Q_UNUSED(limitSet);

    // Looked at first for the clearer words ("It is a link to ..., which
    // does not exist"); the opened file is what counts.
    if (const QString reason = notAPictureFileReason(fileName); !reason.isEmpty()) {
        *problem = reason;
        return std::nullopt;
    }
    openedPicture opened;
    opened.file = openRegularFile(fileName, problem);
    if (!opened.file)
        return std::nullopt;

    if (isHeifFile(*opened.file)) {
        opened.heif = std::make_unique<heifPicture>(*opened.file, qint64(maxMegapixels) * 1000000);
        *problem = opened.heif->problem();
        if (problem->isEmpty())
            *problem = tooManyPixelsReason(opened.heif->size(), maxMegapixels);
        if (!problem->isEmpty())
            return std::nullopt;
        return opened;
    }
    opened.reader = std::make_unique<QImageReader>(opened.file.get());
    opened.reader->setAutoTransform(true);
    opened.format = &pictureFormatFor(opened.reader->format());
    // Asked before anything else: Qt's TIFF reader counts from where the
    // file stands.
    opened.pictureCount = opened.format->pictureCount(*opened.reader);
    const QString reason = sizeRefusal(sizeToDecode(*opened.file, *opened.reader), *opened.reader, maxMegapixels);
    if (!reason.isEmpty()) {
        *problem = reason;
        return std::nullopt;
    }
    return opened;
}

pictureReading readOpened(openedPicture& opened, int maxMegapixels, const decoderMessages& messages)
{
    pictureReading reading;
    const auto refuse = [&reading](const QString& reason) {
        reading.picture = QImage();
        reading.problem = reason;
        return reading;
    };
    QStringList damage;
    QString readProblem;
    if (opened.heif) {
        reading.picture = opened.heif->decode(&readProblem, &damage);
        returnFreedMemory();
        reading.pictureCount = std::max(opened.heif->pictureCount(), 1);
    } else {
        const pictureFormat& format = *opened.format;
        reading.picture = format.read(*opened.file, *opened.reader, &damage, &readProblem);
        ownColourProfile(reading.picture); // while the reader lives
        reading.pictureCount = opened.pictureCount;
        if (!reading.picture.isNull())
            if (const QString cut = format.cutShortDamage(*opened.file, reading.picture.size()); !cut.isEmpty())
                damage << cut;
        damage = messages.damage() + damage;
    }
    if (!reading.picture.isNull() && (opened.heif || !opened.format->statesResolution(*opened.file))) {
        reading.picture.setDotsPerMeterX(defaultDotsPerMeter);
        reading.picture.setDotsPerMeterY(defaultDotsPerMeter);
    }
    // A reader that gave up says only that it did; the damage it met says why.
    if (reading.picture.isNull())
        return refuse(damage.isEmpty() ? asSentence(readProblem)
                                       : QStringLiteral("The file is damaged: %1.").arg(damage.join(QStringLiteral("; "))));
    // For a reader that could not tell the size before decoding.
    if (const QString reason = tooManyPixelsReason(reading.picture.size(), maxMegapixels); !reason.isEmpty())
        return refuse(reason);
    reading.damage = damage.join(QStringLiteral("; "));
    reading.profileLost = profileLostReason(reading.picture.colorSpace(), messages);
    return reading;
}

} // namespace

pictureReading readPictureFile(const QString& fileName, int maxMegapixels)
{
    maxMegapixels = std::clamp(maxMegapixels, 1, defaultMaxMegapixels);
    // From the first header on: what a reader says while it reads the
    // header (before its pixels) is damage too, as Qt's own read counts it.
    const decoderMessages messages(fileName);
    pictureReading reading;
    std::optional<openedPicture> opened = openPicture(fileName, maxMegapixels, &reading.problem);
    if (!opened)
        return reading;
    return readOpened(*opened, maxMegapixels, messages);
}

namespace {

workingPictureReading readIntoBuffer(const QString& fileName, const sourceBufferMaker& makeBuffer,
                                     const std::function<void(double)>& progress, int maxMegapixels,
                                     const rowsArrived& arrived, const std::function<bool()>& stopRequested)
{
    maxMegapixels = std::clamp(maxMegapixels, 1, defaultMaxMegapixels);
    decoderMessages messages(fileName); // from the first header on, as readPictureFile()
    workingPictureReading working;
    std::optional<openedPicture> opened = openPicture(fileName, maxMegapixels, &working.problem);
    if (!opened)
        return working;
    if (opened->heif && opened->heif->isOpaque8Bit()) {
        // Most phones' photos: straight into the filter's buffer.
        QStringList damage;
        const auto rowsDone = [&arrived, &stopRequested](int rows) {
            if (stopRequested && stopRequested())
                throw readingStopped();
            if (arrived)
                arrived(rows);
        };
        working.source = opened->heif->decodeBgr(makeBuffer, &working.problem, &damage, progress, rowsDone);
        returnFreedMemory();
        working.damage = damage.join(QStringLiteral("; "));
        working.pictureCount = std::max(opened->heif->pictureCount(), 1);
        working.traits.colourSpace = opened->heif->colourSpace();
        working.traits.dotsPerMeter = QSize(defaultDotsPerMeter, defaultDotsPerMeter); // HEIF names none
        working.profileLost = profileLostReason(working.traits.colourSpace, messages);
        return working;
    }
    bool readerSpoilt = false;
    if (opened->format == &jpegFormat())
        if (std::optional<workingPictureReading> decoded
            = decodeJpegIntoBuffer(*opened->file, *opened->reader, maxMegapixels, messages, makeBuffer, progress,
                                   arrived, stopRequested, &readerSpoilt)) {
            decoded->profileLost = profileLostReason(decoded->traits.colourSpace, messages);
            return std::move(*decoded);
        }
    if (readerSpoilt) {
        // libjpeg gave up on the data: Qt's reader reads the file from its
        // start and says why in its words, as it did before our decoder.
        if (!opened->file->seek(0)) {
            working.problem = asSentence(opened->file->errorString());
            return working;
        }
        opened->reader = std::make_unique<QImageReader>(opened->file.get());
        opened->reader->setAutoTransform(true);
    }
    pictureReading reading = readOpened(*opened, maxMegapixels, messages);
    working.traits = pictureTraits::of(reading.picture);
    working.picture = std::move(reading.picture);
    working.problem = std::move(reading.problem);
    working.damage = std::move(reading.damage);
    working.pictureCount = reading.pictureCount;
    working.profileLost = std::move(reading.profileLost);
    return working;
}

} // namespace

workingPictureReading readWorkingPicture(const QString& fileName, const sourceBufferMaker& makeBuffer,
                                         const std::function<void(double)>& progress, int maxMegapixels,
                                         const rowsArrived& arrived, const std::function<bool()>& stopRequested)
{
    // The buffer is wider than the picture: the width it was made for is the picture's.
    int width = 0;
    const sourceBufferMaker recordingWidth = [&](QSize size) {
        width = size.width();
        return makeBuffer(size);
    };
    workingPictureReading working
        = readIntoBuffer(fileName, recordingWidth, progress, maxMegapixels, arrived, stopRequested);
    if (!working.source.empty())
        working.width = width;
    return working;
}

QImage readPicture(const QString& fileName, QString* errorString, int maxMegapixels)
{
    pictureReading reading = readPictureFile(fileName, maxMegapixels);
    if (errorString && reading.picture.isNull())
        *errorString = reading.problem;
    return std::move(reading.picture);
}

QSize claimedSize(const QString& fileName)
{
    if (!notAPictureFileReason(fileName).isEmpty())
        return {};
    const std::unique_ptr<QFile> file = openRegularFile(fileName);
    if (!file)
        return {};
    if (isHeifFile(*file))
        return heifPicture(*file).size();
    QImageReader reader(file.get());
    return sizeToDecode(*file, reader);
}

qint64 claimedPixels(const QString& fileName)
{
    const QSize size = claimedSize(fileName);
    return size.isValid() ? qint64(size.width()) * size.height() : 0;
}

void lookUpPicturePlugins()
{
    QImageReader::supportedImageFormats();
    // The readers' other process-wide set-ups too, before any thread reads:
    // libheif's decoders, libtiff's handlers, the JPEG category's filter.
    initialiseHeifReading();
    hearTiffMessages();
    const decoderMessages settingUp;
}
