// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "jpegDecoder.h"

#include "workingColumns.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return.
// It jumps back to the setjmp() of the function that called into libjpeg;
// those functions hold no C++ objects across the call, so nothing is skipped
// that would need destroying.
struct errorManager : jpeg_error_mgr {
    std::jmp_buf jump;
    QStringList* warnings = nullptr;
    // Qt's reader has already read (and said everything about) the header.
    bool headerRead = false;
};

extern "C" void leaveOnError(j_common_ptr info)
{
    std::longjmp(static_cast<errorManager*>(info->err)->jump, 1);
}

extern "C" void noteMessage(j_common_ptr info)
{
    auto* manager = static_cast<errorManager*>(info->err);
    if (!manager->headerRead)
        return;
    char text[JMSG_LENGTH_MAX];
    manager->format_message(info, text);
    manager->warnings->append(QString::fromLocal8Bit(text));
}

// Reads the file as Qt's reader does, 4 KiB at a time: libjpeg-turbo decodes
// Huffman codes on a fast path while enough input is buffered, and that path
// neither warns about a bad code nor decodes it as the careful path does, so
// larger reads would change both the damage seen and the pixels of a
// damaged file. At the end of the data it hands libjpeg an EOI marker without
// a warning, as Qt's reader does, so that a cut file gives the same pixels
// and the same first warning.
constexpr int inputBufferBytes = 4096;

struct sourceManager : jpeg_source_mgr {
    QIODevice* device = nullptr;
    std::array<JOCTET, inputBufferBytes> buffer {};
};

extern "C" void startSource(j_decompress_ptr) {}

extern "C" boolean fillBuffer(j_decompress_ptr info)
{
    auto* source = static_cast<sourceManager*>(info->src);
    const qint64 got = source->device->read(reinterpret_cast<char*>(source->buffer.data()), inputBufferBytes);
    source->next_input_byte = source->buffer.data();
    if (got <= 0) {
        source->buffer[0] = JOCTET(0xFF);
        source->buffer[1] = JOCTET(JPEG_EOI);
        source->bytes_in_buffer = 2;
    } else {
        source->bytes_in_buffer = size_t(got);
    }
    return TRUE;
}

extern "C" void skipInput(j_decompress_ptr info, long bytes)
{
    auto* source = static_cast<sourceManager*>(info->src);
    if (bytes <= 0)
        return;
    while (bytes > long(source->bytes_in_buffer)) {
        bytes -= long(source->bytes_in_buffer);
        fillBuffer(info);
    }
    source->next_input_byte += bytes;
    source->bytes_in_buffer -= size_t(bytes);
}

extern "C" void endSource(j_decompress_ptr) {}

// Qt's reader turns Adobe's CMYK (stored inverted, as Photoshop writes it)
// into RGB with this arithmetic, integer division and all.
void cmykToBgr(const uchar* cmyk, uchar* bgr, int width)
{
    for (int x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        const int k = cmyk[3];
        bgr[0] = uchar(k * cmyk[2] / 255);
        bgr[1] = uchar(k * cmyk[1] / 255);
        bgr[2] = uchar(k * cmyk[0] / 255);
    }
}

void mirrorRow(uchar* row, int width)
{
    for (uchar *left = row, *right = row + 3 * (width - 1); left < right; left += 3, right -= 3)
        std::swap_ranges(left, left + 3, right);
}

bool has(QImageIOHandler::Transformations turn, QImageIOHandler::Transformation part)
{
    return (turn & part) == part;
}

} // namespace

struct jpegDecoder::state {
    jpeg_decompress_struct info {};
    errorManager errors;
    sourceManager source;
    bool created = false;
    bool ready = false;
    // The ICC profile of the APP2 markers, read with the header (libjpeg
    // answers only then), malloc'ed by libjpeg.
    JOCTET* iccProfile = nullptr;
    unsigned int iccLength = 0;
};

namespace {

// Where the decoded rows go. libjpeg writes each band of rows either straight
// into the target's rows or, when the picture is turned a quarter or stored
// in CMYK, into a small band buffer that is then converted and placed.
class rowPlacer {
public:
    rowPlacer(cv::Mat& target, QImageIOHandler::Transformations turn, int width, int height, bool cmyk)
        : target_(target), width_(width), height_(height), cmyk_(cmyk)
    {
        // Qt's automatic transformation: a quarter turn anticlockwise on its
        // own, otherwise the mirrorings first and then a quarter turn clockwise.
        anticlockwise_ = turn == QImageIOHandler::TransformationRotate270;
        clockwise_ = !anticlockwise_ && has(turn, QImageIOHandler::TransformationRotate90);
        mirror_ = !anticlockwise_ && has(turn, QImageIOHandler::TransformationMirror);
        flip_ = !anticlockwise_ && has(turn, QImageIOHandler::TransformationFlip);
        direct_ = !cmyk_ && !quarterTurn();
        if (!direct_)
            band_.create(bandRows, width_, CV_8UC(cmyk_ ? 4 : 3));
        if (cmyk_ && quarterTurn())
            bgrBand_.create(bandRows, width_, CV_8UC3);
    }

    // The rows libjpeg is to write next, from stored row `y` on; at most
    // `rows.size()` of them, fewer at the end of a band.
    int rowsFor(int y, std::array<JSAMPROW, 16>& rows)
    {
        if (direct_) {
            const int count = std::min<int>(int(rows.size()), height_ - y);
            for (int i = 0; i < count; ++i)
                rows[i] = target_.ptr(flip_ ? height_ - 1 - (y + i) : y + i);
            return count;
        }
        const int inBand = y % bandRows;
        const int count = std::min({ int(rows.size()), bandRows - inBand, height_ - y });
        for (int i = 0; i < count; ++i)
            rows[i] = band_.ptr(inBand + i);
        return count;
    }

    // Stored rows [from, to) have been written where rowsFor() said.
    void place(int from, int to)
    {
        const int workingColumns = target_.cols;
        if (direct_) {
            for (int y = from; y < to; ++y) {
                uchar* row = target_.ptr(flip_ ? height_ - 1 - y : y);
                if (mirror_)
                    mirrorRow(row, width_);
                repeatLastColumn(row, width_, workingColumns);
            }
            return;
        }
        if (!quarterTurn()) {
            // CMYK, not turned a quarter: convert each row to its place.
            for (int y = from; y < to; ++y) {
                uchar* row = target_.ptr(flip_ ? height_ - 1 - y : y);
                cmykToBgr(band_.ptr(y % bandRows), row, width_);
                if (mirror_)
                    mirrorRow(row, width_);
                repeatLastColumn(row, width_, workingColumns);
            }
            return;
        }
        // A quarter turn: the band becomes columns, once it is complete.
        if (to % bandRows != 0 && to != height_)
            return;
        const int bandStart = (to - 1) / bandRows * bandRows;
        const int count = to - bandStart;
        cv::Mat bgr = band_.rowRange(0, count);
        if (cmyk_) {
            bgr = bgrBand_.rowRange(0, count);
            for (int i = 0; i < count; ++i)
                cmykToBgr(band_.ptr(i), bgr.ptr(i), width_);
        }
        // Qt mirrors first, then turns; a turn is a transposition after one
        // more flip of the band (clockwise: upside down; anticlockwise:
        // left to right), so the flips are done together.
        const bool leftToRight = mirror_ != anticlockwise_;
        const bool upsideDown = flip_ != clockwise_;
        if (leftToRight || upsideDown) {
            cv::flip(bgr, flipped_, leftToRight && upsideDown ? -1 : (upsideDown ? 0 : 1));
            bgr = flipped_;
        }
        // The band's first row in the mirrored picture; mirrored row r becomes
        // column height - 1 - r turned clockwise, column r anticlockwise.
        const int top = flip_ ? height_ - bandStart - count : bandStart;
        const int firstColumn = clockwise_ ? height_ - top - count : top;
        cv::Mat columns = target_(cv::Rect(firstColumn, 0, count, width_));
        cv::transpose(bgr, columns);
        if (to == height_ && height_ < workingColumns)
            for (int r = 0; r < target_.rows; ++r)
                repeatLastColumn(target_.ptr(r), height_, workingColumns);
    }

private:
    static constexpr int bandRows = 16;
    bool quarterTurn() const { return clockwise_ || anticlockwise_; }

    cv::Mat& target_;
    const int width_;
    const int height_;
    const bool cmyk_;
    bool anticlockwise_ = false;
    bool clockwise_ = false;
    bool mirror_ = false;
    bool flip_ = false;
    bool direct_ = true;
    cv::Mat band_;
    cv::Mat bgrBand_;
    cv::Mat flipped_;
};

// Holds no C++ object across a libjpeg call that may jump back here.
bool readHeader(jpegDecoder::state* s)
{
    if (setjmp(s->errors.jump))
        return false;
    jpeg_create_decompress(&s->info);
    s->created = true;
    s->info.src = &s->source;
    // Kept for the ICC profile a photo carries in APP2 markers.
    jpeg_save_markers(&s->info, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&s->info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!jpeg_read_icc_profile(&s->info, &s->iccProfile, &s->iccLength))
        s->iccLength = 0;
    return true;
}

bool startDecoding(jpegDecoder::state* s, bool cmyk)
{
    if (setjmp(s->errors.jump))
        return false;
    s->info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    jpeg_start_decompress(&s->info);
    return true;
}

// Decodes up to `count` rows into `rows`; -1 after an error. A source that
// never suspends always gives at least one row.
int readRows(jpegDecoder::state* s, JSAMPROW* rows, int count)
{
    if (setjmp(s->errors.jump))
        return -1;
    return int(jpeg_read_scanlines(&s->info, rows, JDIMENSION(count)));
}

bool finishDecoding(jpegDecoder::state* s)
{
    if (setjmp(s->errors.jump))
        return false;
    jpeg_finish_decompress(&s->info);
    return true;
}

} // namespace

jpegDecoder::jpegDecoder(QIODevice& device) : state_(std::make_unique<state>())
{
    state* s = state_.get();
    s->info.err = jpeg_std_error(&s->errors);
    s->errors.error_exit = leaveOnError;
    s->errors.output_message = noteMessage;
    s->errors.warnings = &warnings_;
    s->source.device = &device;
    s->source.init_source = startSource;
    s->source.fill_input_buffer = fillBuffer;
    s->source.skip_input_data = skipInput;
    s->source.resync_to_restart = jpeg_resync_to_restart;
    s->source.term_source = endSource;
    s->source.next_input_byte = s->source.buffer.data();
    s->source.bytes_in_buffer = 0;
    s->ready = device.seek(0) && readHeader(s);
}

jpegDecoder::~jpegDecoder()
{
    if (state_->created)
        jpeg_destroy_decompress(&state_->info);
    free(state_->iccProfile);
}

bool jpegDecoder::isReady() const
{
    return state_->ready;
}

QSize jpegDecoder::storedSize() const
{
    return state_->ready ? QSize(int(state_->info.image_width), int(state_->info.image_height)) : QSize();
}

QByteArray jpegDecoder::iccProfile() const
{
    return QByteArray(reinterpret_cast<const char*>(state_->iccProfile), qsizetype(state_->iccLength));
}

QSize jpegDecoder::dotsPerMeter() const
{
    // Qt's reader's arithmetic, so that both routes give the same file.
    const jpeg_decompress_struct& info = state_->info;
    if (!state_->created || (info.density_unit != 1 && info.density_unit != 2) || info.X_density == 0
        || info.Y_density == 0)
        return {};
    const double perUnit = info.density_unit == 1 ? 100.0 / 2.54 : 100.0;
    return QSize(int(perUnit * info.X_density), int(perUnit * info.Y_density));
}

QSize jpegDecoder::turnedSize(QSize stored, QImageIOHandler::Transformations turn)
{
    return has(turn, QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

bool jpegDecoder::decode(cv::Mat& target, QImageIOHandler::Transformations turn,
                         const std::function<void(int done, int rows)>& rowsDone)
{
    state* s = state_.get();
    if (!s->ready)
        return false;
    s->ready = false;
    s->errors.headerRead = true;
    // libjpeg turns CMYK and YCCK pictures into CMYK only; Qt's reader
    // converts that itself, as does the placer.
    const bool cmyk = s->info.out_color_space == JCS_CMYK;
    const int width = int(s->info.image_width);
    const int height = int(s->info.image_height);
    const QSize turned = turnedSize(QSize(width, height), turn);
    CV_Assert(target.type() == CV_8UC3 && target.rows == turned.height()
              && target.cols >= turned.width());
    rowPlacer placer(target, turn, width, height, cmyk);
    if (!startDecoding(s, cmyk))
        return false;
    std::array<JSAMPROW, 16> rows {};
    while (int(s->info.output_scanline) < height) {
        const int y = int(s->info.output_scanline);
        const int count = placer.rowsFor(y, rows);
        const int got = readRows(s, rows.data(), count);
        if (got <= 0)
            return false;
        placer.place(y, y + got);
        if (rowsDone)
            rowsDone(y + got, height);
    }
    return finishDecoding(s);
}
