// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureFiles.h"

#include <QFile>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Builds picture files byte by byte, so that a header can claim something other than what the data
// hold. The PNG writers share pngChunk() for lengths and checksums and rowDeflater for compressing
// row by row, while the BMP, TIFF, GIF and icon writers append little-endian fields in file order.
// Other functions patch or splice a finished PNG or JPEG at fixed offsets. describePictureFile()
// goes the other way and reads a few header fields back as a short text.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);
// Offsets in a PNG of the header chunk's fields (signature, length and type come first).
constexpr int ihdrType = 12, ihdrWidth = 16, ihdrHeight = 20, ihdrDepth = 24, ihdrColourType = 25, ihdrCrc = 29;
// A chunk's checksum covers its type and data but not its length field: for the header chunk 17
// bytes, from offset 12 up to the checksum at 29.
constexpr int ihdrTypeAndDataLength = 4 + 13;

void appendBigEndian(QByteArray& bytes, quint32 value)
{
    const quint32 big = qToBigEndian(value);
    bytes.append(reinterpret_cast<const char*>(&big), sizeof big);
}

// Overwrites four bytes in place, so the array must already reach to `at` + 4.
void putBigEndian(QByteArray& bytes, int at, quint32 value) { qToBigEndian(value, bytes.data() + at); }

quint32 crcOf(const char* data, qsizetype length)
{
    return static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

// `type` must point to at least four characters. The length counts the data alone, while the
// checksum runs over type and data, so an empty chunk such as IEND takes 12 bytes: length, type
// and checksum.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray chunk;
    appendBigEndian(chunk, static_cast<quint32>(data.size()));
    const QByteArray typeAndData = QByteArray(type, 4) + data;
    chunk += typeAndData;
    appendBigEndian(chunk, crcOf(typeAndData.constData(), typeAndData.size()));
    return chunk;
}

// Deflates rows as they come, appending the compressed stream to `out`.
class rowDeflater {
public:
    // Keeps a reference to `out`, which must outlive the deflater. The array holds a complete
    // stream only once finish() has run.
    explicit rowDeflater(QByteArray& out)
        : out_(out)
    {
        if (deflateInit(&stream_, Z_BEST_SPEED) != Z_OK)
            throw std::runtime_error("deflateInit failed");
    }
    ~rowDeflater() { deflateEnd(&stream_); }
    rowDeflater(const rowDeflater&) = delete;
    rowDeflater& operator=(const rowDeflater&) = delete;

    void add(const QByteArray& row) { run(row, Z_NO_FLUSH); }
    void finish() { run(QByteArray(), Z_FINISH); }

private:
    // Feeds one piece of input and drains the output it yields. With Z_NO_FLUSH zlib may hold data
    // back across rows, so an add() can append nothing; Z_FINISH with empty input brings out the
    // rest and the trailer.
    void run(const QByteArray& input, int flush)
    {
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
        stream_.avail_in = static_cast<uInt>(input.size());
        char buffer[1 << 16];
        do {
            stream_.next_out = reinterpret_cast<Bytef*>(buffer);
            stream_.avail_out = sizeof buffer;
            deflate(&stream_, flush);
            // avail_out is the room left over, so 65536 minus it is what this round produced.
            // Output that ends exactly at the buffer's edge costs one more round that appends
            // nothing.
            out_.append(buffer, qsizetype(sizeof buffer - stream_.avail_out));
        } while (stream_.avail_out == 0); // a full buffer means more output is waiting
    }

    QByteArray& out_;
    z_stream stream_ {};
};

} // namespace

// Replaces an existing file; a short write counts as a failure too.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString writeFileIn(const QDir& folder, const QString& name, const QByteArray& bytes)
{
    const QString path = folder.filePath(name);
    writeFile(path, bytes);
    return path;
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rows go to the deflater one at a time, so memory holds two rows and the compressed stream
// whatever the height. For a red RGB picture 3 wide, the first row is 0 and three times ff 00 00,
// and each later row is 2 and nine zeros.
QByteArray flatPng(QSize size, QRgb colour, pngColours colours)
{
    const bool grey = colours == pngColours::grey;
    // qGray() weighs red, green and blue 11:16:5, so pure red becomes 255 * 11 / 32 = 87.
    const QByteArray pixel = grey
        ? QByteArray(1, char(qGray(colour)))
        : QByteArray().append(char(qRed(colour))).append(char(qGreen(colour))).append(char(qBlue(colour)));
    QByteArray header;
    appendBigEndian(header, static_cast<quint32>(size.width()));
    appendBigEndian(header, static_cast<quint32>(size.height()));
    header.append(char(8)); // bits per sample
    header.append(char(grey ? 0 : 2)); // colour type
    header.append(3, char(0)); // deflate, adaptive filters, not interlaced

    // The first row spells the colour out; every later row says "same as
    // above" (filter type 2 over zero differences), which deflates to almost nothing.
    const QByteArray firstRow = QByteArray(1, char(0)) + pixel.repeated(size.width());
    QByteArray sameRow(firstRow.size(), char(0));
    sameRow[0] = char(2);

    QByteArray data;
    rowDeflater deflater(data);
    for (int y = 0; y < size.height(); ++y)
        deflater.add(y == 0 ? firstRow : sameRow);
    deflater.finish();

    return pngSignature + pngChunk("IHDR", header) + pngChunk("IDAT", data) + pngChunk("IEND", QByteArray());
}

// Changes the header alone and leaves the pixel data as they were. The checksum is computed after
// both sizes are in place, so a reader that verifies it still accepts the header and goes on to
// meet the claimed size.
QByteArray withClaimedSize(QByteArray png, quint32 width, quint32 height)
{
    if (!png.startsWith(pngSignature) || png.mid(ihdrType, 4) != "IHDR")
        throw std::invalid_argument("withClaimedSize: not a PNG");
    putBigEndian(png, ihdrWidth, width);
    putBigEndian(png, ihdrHeight, height);
    putBigEndian(png, ihdrCrc, crcOf(png.constData() + ihdrType, ihdrTypeAndDataLength));
    return png;
}

QByteArray withDamagedTextChunk(const QByteArray& png)
{
    if (!png.startsWith(pngSignature) || png.mid(ihdrType, 4) != "IHDR")
        throw std::invalid_argument("withDamagedTextChunk: not a PNG");
    QByteArray chunk = pngChunk("tEXt", QByteArray("Comment") + '\0' + QByteArray("made by a test"));
    // XOR with a nonzero value changes the byte whatever it was, so the checksum is certain not to
    // match while the length and text stay intact.
    chunk[chunk.size() - 1] = char(chunk.at(chunk.size() - 1) ^ 0x5a);
    // The header chunk ends at 29 + 4 = 33, so the new chunk lands between it and whatever
    // followed.
    const int afterHeader = ihdrCrc + 4;
    return png.left(afterHeader) + chunk + png.mid(afterHeader);
}

namespace {

// Appends the low `size` bytes of `value`, at most 4. Converting first puts the low bytes at the
// front of memory on any machine: 40 with size 2 gives 28 00.
void appendLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    const quint32 little = qToLittleEndian(value);
    bytes.append(reinterpret_cast<const char*>(&little), size);
}

// The file header and BITMAPINFOHEADER of an uncompressed BMP stored bottom
// row first, its `pixelBytes` to follow. The image size field may be 0 for
// such a file.
QByteArray bmpHeaders(QSize size, quint32 bitsPerPixel, quint32 pixelBytes, quint32 imageSizeField)
{
    // The pixels start at byte 54, and the file size field counts these headers and the pixels
    // together.
    constexpr quint32 headerBytes = 14 + 40;
    QByteArray bmp("BM");
    appendLittleEndian(bmp, headerBytes + pixelBytes, 4);
    appendLittleEndian(bmp, 0, 4); // reserved
    appendLittleEndian(bmp, headerBytes, 4);
    appendLittleEndian(bmp, 40, 4); // BITMAPINFOHEADER
    appendLittleEndian(bmp, quint32(size.width()), 4);
    appendLittleEndian(bmp, quint32(size.height()), 4); // positive: bottom row first
    appendLittleEndian(bmp, 1, 2); // planes
    appendLittleEndian(bmp, bitsPerPixel, 2);
    appendLittleEndian(bmp, 0, 4); // no compression
    appendLittleEndian(bmp, imageSizeField, 4);
    appendLittleEndian(bmp, 2835, 4); // 72 dpi, both ways
    appendLittleEndian(bmp, 2835, 4);
    appendLittleEndian(bmp, 0, 4); // colours used
    appendLittleEndian(bmp, 0, 4); // important colours
    return bmp;
}

} // namespace

QByteArray bmp32(const QImage& picture)
{
    const QImage bgra = picture.convertToFormat(QImage::Format_ARGB32); // B, G, R, A in memory
    // Four bytes a pixel already end each row on the 4-byte boundary that BMP requires, so no
    // padding is needed.
    const quint32 rowBytes = 4 * quint32(bgra.width());
    const quint32 pixelBytes = rowBytes * quint32(bgra.height());
    QByteArray bmp = bmpHeaders(bgra.size(), 32, pixelBytes, pixelBytes);
    for (int y = bgra.height() - 1; y >= 0; --y)
        bmp.append(reinterpret_cast<const char*>(bgra.constScanLine(y)), rowBytes);
    return bmp;
}

QByteArray bmp24(const QImage& picture, bmpKind kind)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_BGR888);
    // Rounds a row up to a multiple of four bytes: 5 pixels take 15 bytes and (15 + 3) / 4 * 4 =
    // 16, so one zero byte is added below.
    const quint32 rowBytes = (3 * quint32(rgb.width()) + 3) / 4 * 4;
    const quint32 pixelBytes = rowBytes * quint32(rgb.height());
    QByteArray bmp;
    if (kind == bmpKind::topDown) {
        bmp = bmpHeaders(rgb.size(), 24, pixelBytes, pixelBytes);
        // The height field lies at 14 + 8 = 22. A negative height marks rows stored top first, so
        // the positive one from bmpHeaders() is overwritten.
        qToLittleEndian(-qint32(rgb.height()), bmp.data() + 22);
    } else {
        constexpr quint32 headerBytes = 14 + 12;
        bmp = "BM";
        appendLittleEndian(bmp, headerBytes + pixelBytes, 4);
        appendLittleEndian(bmp, 0, 4); // reserved
        appendLittleEndian(bmp, headerBytes, 4);
        appendLittleEndian(bmp, 12, 4); // BITMAPCOREHEADER
        // This older header has 16-bit sizes, so neither side may exceed 65535.
        appendLittleEndian(bmp, quint32(rgb.width()), 2);
        appendLittleEndian(bmp, quint32(rgb.height()), 2);
        appendLittleEndian(bmp, 1, 2); // planes
        appendLittleEndian(bmp, 24, 2);
    }
    for (int i = 0; i < rgb.height(); ++i) {
        // Picks the source row for place `i` in the file: bottom-up with 3 rows, the order is 2,
        // 1, 0.
        const int y = kind == bmpKind::topDown ? i : rgb.height() - 1 - i;
        QByteArray row(reinterpret_cast<const char*>(rgb.constScanLine(y)), 3 * rgb.width());
        row.resize(rowBytes, '\0');
        bmp += row;
    }
    return bmp;
}

// Lays out a little-endian TIFF with one strip per row; `pixels` must already hold the rows
// without padding. A negative `resolution` leaves out the three resolution entries. A positive
// `stripOffsetsCount` changes only the count that the offsets entry claims, not the table it
// points to.
QByteArray uncompressedTiff(QSize size, int photometric, int samples, int bits, const QByteArray& pixels,
                            int stripOffsetsCount, int resolution)
{
    const int rows = size.height();
    // Rows must end on a whole byte: 3 pixels of 3 samples at 16 bits give 18 bytes.
    const quint32 rowBytes = quint32(size.width() * samples * bits / 8);
    struct entry {
        quint16 tag, type;
        quint32 count, value; // the value itself, or where it is
    };
    // The directory, then the values that do not fit in an entry, then the rows.
    const bool resolved = resolution >= 0;
    const int entries = 10 + (resolved ? 3 : 0);
    const quint32 directoryAt = 8;
    // The directory is a 2-byte count, 12 bytes per entry and a 4-byte link, so ten entries put
    // the values at 8 + 2 + 120 + 4 = 134. With 3 samples and 2 rows, the offsets then start at
    // 140, the counts at 148, the resolution at 156 and the pixels at 164. The tables are written
    // even when no entry points to them, so these sums hold in each case.
    const quint32 valuesAt = directoryAt + 2 + 12 * quint32(entries) + 4;
    const quint32 bitsAt = valuesAt;
    const quint32 offsetsAt = bitsAt + 2 * quint32(samples);
    const quint32 countsAt = offsetsAt + 4 * quint32(rows);
    const quint32 resolutionAt = countsAt + 4 * quint32(rows);
    const quint32 pixelsAt = resolutionAt + 8;
    const quint32 claimedOffsets = stripOffsetsCount > 0 ? quint32(stripOffsetsCount) : quint32(rows);
    // A value of up to four bytes sits in the entry itself: the bit depths of one or two samples,
    // or the offset and byte count of a single row. Anything longer is replaced by its position in
    // the file.
    QList<entry> directory = {
        { 256, 4, 1, quint32(size.width()) }, { 257, 4, 1, quint32(rows) },
        { 258, 3, quint32(samples), samples <= 2 ? quint32(bits | bits << 16) : bitsAt }, { 259, 3, 1, 1 },
        { 262, 3, 1, quint32(photometric) }, { 273, 4, claimedOffsets, rows == 1 ? pixelsAt : offsetsAt },
        { 277, 3, 1, quint32(samples) }, { 278, 4, 1, 1 }, { 279, 4, quint32(rows), rows == 1 ? rowBytes : countsAt },
        { 284, 3, 1, 1 },
    };
    if (resolved)
        directory << entry { 282, 5, 1, resolutionAt } << entry { 283, 5, 1, resolutionAt } << entry { 296, 3, 1, 2 };
    // TIFF wants tags in ascending order, and 282 and 283 were appended after 284.
    std::sort(directory.begin(), directory.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    QByteArray tiff("II\x2a\0", 4);
    appendLittleEndian(tiff, directoryAt, 4);
    appendLittleEndian(tiff, quint32(entries), 2);
    for (const entry& e : directory) {
        appendLittleEndian(tiff, e.tag, 2);
        appendLittleEndian(tiff, e.type, 2);
        appendLittleEndian(tiff, e.count, 4);
        appendLittleEndian(tiff, e.value, 4); // a SHORT sits in the low bytes
    }
    appendLittleEndian(tiff, 0, 4); // no next directory
    for (int s = 0; s < samples; ++s)
        appendLittleEndian(tiff, quint32(bits), 2);
    for (int y = 0; y < rows; ++y)
        appendLittleEndian(tiff, pixelsAt + quint32(y) * rowBytes, 4);
    for (int y = 0; y < rows; ++y)
        appendLittleEndian(tiff, rowBytes, 4);
    // A fraction over 1, used for both directions. An absent resolution is written as 0, which
    // keeps the eight bytes that `pixelsAt` counts on.
    appendLittleEndian(tiff, quint32(std::max(resolution, 0)), 4);
    appendLittleEndian(tiff, 1, 4);
    return tiff + pixels;
}

QByteArray withPhysicalSize(const QByteArray& png, quint32 dotsPerMetre)
{
    QByteArray physical;
    appendBigEndian(physical, dotsPerMetre);
    appendBigEndian(physical, dotsPerMetre);
    physical.append(char(1)); // metres
    // Signature 8, chunk length and type 8, header data 13 and checksum 4 make 33; pHYs has to
    // come before the pixel data.
    constexpr qsizetype afterHeader = 8 + 8 + 13 + 4;
    return png.left(afterHeader) + pngChunk("pHYs", physical) + png.mid(afterHeader);
}

QByteArray withJfifDensity(QByteArray jpeg, quint16 density)
{
    // These offsets hold for a JPEG whose JFIF segment follows the start marker directly: the unit
    // is at 13, the two densities at 14 and 16. The array must have at least 18 bytes.
    jpeg[13] = char(1); // dots per inch
    qToBigEndian(density, jpeg.data() + 14);
    qToBigEndian(density, jpeg.data() + 16);
    return jpeg;
}

// Screen and frame sizes are written independently, and the compressed data hold a single pixel
// whatever the two sizes say.
QByteArray gifWithScreen(QSize screen, QSize frame)
{
    QByteArray gif("GIF89a");
    appendLittleEndian(gif, quint32(screen.width()), 2);
    appendLittleEndian(gif, quint32(screen.height()), 2);
    gif.append(char(0x80)).append(char(0)).append(char(0)); // a 2-colour global table follows
    gif.append("\0\0\0\xff\xff\xff", 6);
    gif.append(',');
    appendLittleEndian(gif, 0, 2);
    appendLittleEndian(gif, 0, 2);
    appendLittleEndian(gif, quint32(frame.width()), 2);
    appendLittleEndian(gif, quint32(frame.height()), 2);
    gif.append(char(0));
    // Minimum code size 2, then one data block: clear, colour 1, end.
    gif.append("\x02\x02\x4c\x01\x00", 5);
    gif.append(';');
    return gif;
}

QByteArray iconHolding(const QByteArray& image, QSize entrySize)
{
    QByteArray icon;
    appendLittleEndian(icon, 0, 2);
    appendLittleEndian(icon, 1, 2); // an icon, not a cursor
    appendLittleEndian(icon, 1, 2); // one entry
    // Each side has one byte, in which 0 stands for 256: 256 % 256 = 0. The entry's size need not
    // agree with that of `image`.
    icon.append(char(entrySize.width() % 256)).append(char(entrySize.height() % 256));
    icon.append(char(0)).append(char(0)); // colours, reserved
    appendLittleEndian(icon, 1, 2); // planes
    appendLittleEndian(icon, 32, 2); // bits per pixel
    appendLittleEndian(icon, quint32(image.size()), 4);
    appendLittleEndian(icon, 6 + 16, 4); // the image right after the directory
    return icon + image;
}

QByteArray bmpClaiming(QSize size)
{
    constexpr int pixelBytes = 64;
    // The header takes `size` as given, yet 64 bytes of pixels follow, and the file size field
    // says 54 + 64 = 118.
    QByteArray bmp = bmpHeaders(size, 24, pixelBytes, 0);
    bmp.append(pixelBytes, char(0x80));
    return bmp;
}

// Rows are read through raw pointers without conversion, so a picture that is not
// Format_Grayscale16 must have 64-bit QRgba64 pixels. Their alpha is dropped; transparency comes
// from `key` alone.
QByteArray deepPngWithColourKey(const QImage& picture, QRgba64 key)
{
    const bool grey = picture.format() == QImage::Format_Grayscale16;
    const int channels = grey ? 1 : 3;
    QByteArray header;
    appendBigEndian(header, quint32(picture.width()));
    appendBigEndian(header, quint32(picture.height()));
    header.append(char(16)).append(char(grey ? 0 : 2)).append(3, char(0));
    QByteArray transparent;
    // The tRNS chunk needs one 16-bit value for grey and three for RGB, so for grey the loop stops
    // after red, which serves as the grey key. The high byte goes first: 0x1234 becomes 12 34.
    for (quint16 value : { key.red(), key.green(), key.blue() }) {
        transparent.append(char(value >> 8)).append(char(value & 0xff));
        if (grey)
            break;
    }
    QByteArray data;
    rowDeflater deflater(data);
    for (int y = 0; y < picture.height(); ++y) {
        QByteArray row(1, char(0)); // no filter
        for (int x = 0; x < picture.width(); ++x) {
            // A grey sample is placed in red, so that the channel loop below works for both kinds.
            const QRgba64 pixel = grey ? QRgba64::fromRgba64(reinterpret_cast<const quint16*>(picture.constScanLine(y))[x],
                                             0, 0, 0xffff)
                                       : reinterpret_cast<const QRgba64*>(picture.constScanLine(y))[x];
            const quint16 values[] = { pixel.red(), pixel.green(), pixel.blue() };
            for (int c = 0; c < channels; ++c)
                row.append(char(values[c] >> 8)).append(char(values[c] & 0xff));
        }
        deflater.add(row);
    }
    deflater.finish();
    return pngSignature + pngChunk("IHDR", header) + pngChunk("tRNS", transparent) + pngChunk("IDAT", data)
        + pngChunk("IEND", {});
}

namespace {

// Walks the segments from just after the 2-byte start marker to the first frame header. Bytes that
// run out, or a segment that does not begin with ff, end the walk with "unknown".
QString describeJpeg(const QByteArray& bytes)
{
    const auto byteAt = [&](qsizetype at) { return static_cast<uchar>(bytes.at(at)); };
    qsizetype at = 2;
    while (at + 10 <= bytes.size() && byteAt(at) == 0xff) {
        const uchar marker = byteAt(at + 1);
        // c4, c8 and cc lie inside the range but do not start a frame.
        const bool startOfFrame
            = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame) {
            const bool progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
            // Marker 2, length 2, precision 1, height 2 and width 2 put the component count at
            // offset 9, hence the 10 bytes the loop asks for.
            return QStringLiteral("jpeg %1 %2").arg(progressive ? "progressive" : "baseline").arg(byteAt(at + 9));
        }
        // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
        at += 2 + (byteAt(at + 2) << 8 | byteAt(at + 3));
    }
    return QStringLiteral("unknown");
}

} // namespace

QString describePictureFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Only the first 64 KB are searched, so a JPEG whose frame header lies further in gives
    // "unknown".
    const QByteArray bytes = file.read(64 * 1024);
    if (bytes.startsWith(pngSignature) && bytes.size() > ihdrColourType)
        return QStringLiteral("png %1-bit type %2").arg(int(bytes.at(ihdrDepth))).arg(int(bytes.at(ihdrColourType)));
    if (bytes.startsWith("\xff\xd8"))
        return describeJpeg(bytes);
    // The bit depth is a 2-byte field at 28, so 30 bytes must be there.
    if (bytes.startsWith("BM") && bytes.size() >= 30)
        return QStringLiteral("bmp %1-bit").arg(qFromLittleEndian<quint16>(bytes.constData() + 28));
    return QStringLiteral("unknown");
}

// The JPEG with an Exif segment that holds only an orientation, as cameras
// write it (6: turn a quarter clockwise to show).
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation)
{
    // A SHORT sits at the front of the entry's 4-byte value field in this byte order, so the
    // padding follows it: orientation 6 gives 00 06 00 00.
    const QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8)  // big-endian, first IFD at 8
        + QByteArray("\x00\x01", 2)                                           // one entry
        + QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8)              // Orientation, SHORT, count 1
        + QByteArray(1, char(orientation >> 8)) + QByteArray(1, char(orientation & 0xff))
        + QByteArray(2, '\0')                                                  // value padding
        + QByteArray(4, '\0');                                                 // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    // The segment length includes its own two bytes but not the marker: 6 + 26 + 2 = 34, written
    // as 00 22.
    const int length = payload.size() + 2;
    const QByteArray segment = QByteArray("\xff\xe1", 2) + char(length >> 8) + char(length & 0xff) + payload;
    return jpeg.left(2) + segment + jpeg.mid(2);  // right after the start-of-image marker
}
