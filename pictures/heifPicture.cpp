// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "heifPicture.h"

#include "heifBoxes.h"
#include "workingColumns.h"

#include <QColorSpace>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>

namespace {

// A refusal in our words, libheif's own (trimmed: some end in a line
// break) kept in brackets for the curious: "The HEIF file cannot be read:
// the file is damaged (No ftyp box)."
QString sentence(const char* what, const heif_error& error)
{
    QString detail = QString::fromUtf8(error.message).simplified();
    while (detail.endsWith(QLatin1Char('.')) || detail.endsWith(QLatin1Char(':')))
        detail.chop(1);
    QString ourWords;
    switch (error.code) {
    case heif_error_Invalid_input:
        ourWords = QStringLiteral("the file is damaged");
        break;
    case heif_error_Unsupported_filetype:
        ourWords = QStringLiteral("it is no kind of HEIF file this program reads");
        break;
    case heif_error_Unsupported_feature:
        ourWords = QStringLiteral("it uses a HEIF feature this program cannot decode");
        break;
    case heif_error_Decoder_plugin_error:
        ourWords = QStringLiteral("its picture data cannot be decoded");
        break;
    case heif_error_Memory_allocation_error:
        ourWords = error.subcode == heif_suberror_Security_limit_exceeded
            ? QStringLiteral("the picture is larger than the HEIF reader takes")
            : QStringLiteral("there is not enough memory");
        break;
    default:
        ourWords = QStringLiteral("the HEIF reader refuses it");
        break;
    }
    if (detail.isEmpty())
        return QStringLiteral("%1: %2.").arg(QString::fromUtf8(what), ourWords);
    return QStringLiteral("%1: %2 (%3).").arg(QString::fromUtf8(what), ourWords, detail);
}

// libheif reads through these, so that the file stays the one opened
// (a regular file, checked) rather than a name looked up again.
int64_t devicePosition(void* device) { return static_cast<QIODevice*>(device)->pos(); }

int readDevice(void* data, size_t size, void* device)
{
    auto* io = static_cast<QIODevice*>(device);
    char* to = static_cast<char*>(data);
    while (size > 0) {
        const qint64 got = io->read(to, qint64(size));
        if (got <= 0)
            return 1;
        to += got;
        size -= size_t(got);
    }
    return 0;
}

int seekDevice(int64_t position, void* device) { return static_cast<QIODevice*>(device)->seek(position) ? 0 : 1; }

heif_reader_grow_status waitForSize(int64_t target, void* device)
{
    return target <= static_cast<QIODevice*>(device)->size() ? heif_reader_grow_status_size_reached
                                                             : heif_reader_grow_status_size_beyond_eof;
}

constexpr heif_reader deviceReader { 1, devicePosition, readDevice, seekDevice, waitForSize };

// The inverse of BT.709's camera curve, which BT.601 and BT.2020 share, as
// a table for Qt.
QList<uint16_t> bt709Curve()
{
    QList<uint16_t> table(1024);
    for (qsizetype i = 0; i < table.size(); ++i) {
        const double v = double(i) / double(table.size() - 1);
        const double linear = v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1.0 / 0.45);
        table[i] = uint16_t(std::lround(linear * 65535.0));
    }
    return table;
}

// The colour space a HEIF colour description (primaries and curve, as in
// video) names; invalid for one that names none a still picture can use
// (unspecified, or HDR curves).
QColorSpace describedColourSpace(const heif_color_profile_nclx& description)
{
    const QPointF white(description.color_primary_white_x, description.color_primary_white_y);
    const QPointF red(description.color_primary_red_x, description.color_primary_red_y);
    const QPointF green(description.color_primary_green_x, description.color_primary_green_y);
    const QPointF blue(description.color_primary_blue_x, description.color_primary_blue_y);
    if (description.color_primaries == heif_color_primaries_unspecified)
        return {};
    switch (description.transfer_characteristics) {
    case heif_transfer_characteristic_IEC_61966_2_1:
        if (description.color_primaries == heif_color_primaries_ITU_R_BT_709_5)
            return QColorSpace(QColorSpace::SRgb);
        return QColorSpace(white, red, green, blue, QColorSpace::TransferFunction::SRgb);
    case heif_transfer_characteristic_linear:
        return QColorSpace(white, red, green, blue, QColorSpace::TransferFunction::Linear);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        return QColorSpace(white, red, green, blue, QColorSpace::TransferFunction::Gamma, 2.2f);
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        return QColorSpace(white, red, green, blue, QColorSpace::TransferFunction::Gamma, 2.8f);
    case heif_transfer_characteristic_ITU_R_BT_709_5:
    case heif_transfer_characteristic_ITU_R_BT_601_6:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
    case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
        return QColorSpace(white, red, green, blue, bt709Curve());
    default:
        return {};
    }
}

QColorSpace colourSpaceOf(const heif_image_handle* handle)
{
    switch (heif_image_handle_get_color_profile_type(handle)) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
        QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)), Qt::Uninitialized);
        if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
            return {};
        return QColorSpace::fromIccProfile(profile);
    }
    case heif_color_profile_type_nclx: {
        // libheif may hand out a description together with an error: it is
        // ours to free either way.
        heif_color_profile_nclx* given = nullptr;
        const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &given);
        const std::unique_ptr<heif_color_profile_nclx, decltype(&heif_nclx_color_profile_free)> description(
            given, heif_nclx_color_profile_free);
        if (error.code != heif_error_Ok || !description)
            return {};
        return describedColourSpace(*description);
    }
    default:
        return {};
    }
}

struct decodingProgress {
    const std::function<void(double)>* report;
    int steps = 0;
};

void progressStarts(heif_progress_step step, int steps, void* data)
{
    if (step == heif_progress_step_load_tile)
        static_cast<decodingProgress*>(data)->steps = steps;
}

void progressMade(heif_progress_step step, int done, void* data)
{
    auto* progress = static_cast<decodingProgress*>(data);
    if (step == heif_progress_step_load_tile && progress->steps > 0 && *progress->report)
        (*progress->report)(double(done) / progress->steps);
}

void progressEnds(heif_progress_step, void*) { }

void releaseImage(void* image) { heif_image_release(static_cast<heif_image*>(image)); }

// Deeper values widened to 16 bits as libheif's own converter writes them
// into a 16-bit PNG (shifted to the top bits), in a new image of Qt's 16-bit
// formats: Qt then reduces them to 8 bits as it reduces a 16-bit PNG.
QImage widened(const uint8_t* plane, int stride, QSize size, int bits, bool alpha, bool premultiplied)
{
    const QImage::Format format = !alpha ? QImage::Format_RGBX64
        : premultiplied                  ? QImage::Format_RGBA64_Premultiplied
                                         : QImage::Format_RGBA64;
    QImage picture(size, format);
    if (picture.isNull())
        throw std::bad_alloc();
    const int channels = alpha ? 4 : 3;
    const cv::Mat values(size.height(), size.width(), CV_16UC(channels), const_cast<uint8_t*>(plane), size_t(stride));
    cv::Mat target(size.height(), size.width(), CV_16UC4, picture.bits(), size_t(picture.bytesPerLine()));
    const double scale = double(1 << (16 - std::clamp(bits, 8, 16)));
    if (alpha) {
        values.convertTo(target, CV_16U, scale);
    } else {
        cv::Mat scaled;
        values.convertTo(scaled, CV_16U, scale);
        cv::cvtColor(scaled, target, cv::COLOR_RGB2RGBA);
    }
    return picture;
}

} // namespace

void initialiseHeifReading()
{
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(initialised);
}

bool isHeifFile(QIODevice& device)
{
    // Enough for the ftyp box with its list of brands.
    const QByteArray head = device.peek(256);
    if (head.size() < 12)
        return false;
    initialiseHeifReading();
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.constData());
    // libheif answers "maybe" for the general brand (mif1) it reads as well
    // as any, and "unsupported" for brands it knows but may not decode (an
    // image sequence): libheif is asked, and says why if it cannot.
    if (heif_check_filetype(bytes, int(head.size())) != heif_filetype_no)
        return true;
    for (const char* brand : { "mif1", "msf1", "heic", "heix", "avif", "avis" })
        if (heif_has_compatible_brand(bytes, int(head.size()), brand) == 1)
            return true;
    return false;
}

struct heifPicture::state {
    heif_context* context = nullptr;
    heif_image_handle* primary = nullptr;
    // The primary picture's geometry as its boxes say it, applied by us
    // (libheif told to ignore it); nothing when we cannot read it, and
    // libheif's own reading stands.
    std::optional<heifGeometry> geometry;
    ~state()
    {
        if (primary)
            heif_image_handle_release(primary);
        if (context)
            heif_context_free(context);
    }
};

heifPicture::heifPicture(QIODevice& device, qint64 maxPixels) : state_(std::make_unique<state>())
{
    initialiseHeifReading();
    state_->context = heif_context_alloc();
    if (!state_->context) {
        problem_ = QStringLiteral("There is not enough memory to read the picture.");
        return;
    }
    // libheif 1.15 limits each side (the ispe and a grid's size), not the
    // area: a side longer than our whole pixel limit, or than libheif's own
    // 32768 (its arithmetic is not known to be safe beyond), is refused by
    // libheif itself. The area is ours to check (size()).
    if (maxPixels > 0)
        heif_context_set_maximum_image_size_limit(state_->context, int(std::min<qint64>(maxPixels, 32768)));
    if (!device.seek(0)) {
        problem_ = device.errorString();
        return;
    }
    if (isSequenceOnly(device)) {
        problem_ = QStringLiteral("It is an image sequence with no still picture; only still pictures can be read.");
        return;
    }
    state_->geometry = primaryGeometry(device);
    heif_error error = heif_context_read_from_reader(state_->context, &deviceReader, &device, nullptr);
    if (error.code == heif_error_Ok)
        error = heif_context_get_primary_image_handle(state_->context, &state_->primary);
    if (error.code != heif_error_Ok) {
        problem_ = sentence("The HEIF file cannot be read", error);
        return;
    }
    pictureCount_ = heif_context_get_number_of_top_level_images(state_->context);
}

heifPicture::~heifPicture() = default;

QSize heifPicture::size() const
{
    if (!state_->primary)
        return {};
    if (state_->geometry)
        return state_->geometry->shownSize();
    return QSize(heif_image_handle_get_width(state_->primary), heif_image_handle_get_height(state_->primary));
}

const std::vector<heifTransform>& heifPicture::transformsToApply() const
{
    static const std::vector<heifTransform> none;
    return state_->geometry ? state_->geometry->transforms : none;
}

heif_image* heifPicture::decodeAs(int chroma, QString* problem, QStringList* damage,
                                  const std::function<void(double)>& progress)
{
    if (!state_->primary) {
        *problem = problem_;
        return nullptr;
    }
    decodingProgress told { &progress };
    std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), heif_decoding_options_free);
    if (!options)
        throw std::bad_alloc();
    options->start_progress = progressStarts;
    options->on_progress = progressMade;
    options->end_progress = progressEnds;
    options->progress_user_data = &told;
    options->ignore_transformations = state_->geometry ? 1 : 0;

    heif_image* image = nullptr;
    const heif_error error
        = heif_decode_image(state_->primary, &image, heif_colorspace_RGB, heif_chroma(chroma), options.get());
    // A planar picture's size is its planes'; they are all of one size in 4:4:4.
    const heif_channel channel = chroma == heif_chroma_444 ? heif_channel_R : heif_channel_interleaved;
    if (error.code == heif_error_Memory_allocation_error && error.subcode != heif_suberror_Security_limit_exceeded)
        throw std::bad_alloc();
    if (error.code != heif_error_Ok) {
        *problem = sentence("The HEIF picture cannot be decoded", error);
        return nullptr;
    }
    // The size checked against the limit is the size the file claims; a
    // picture that decodes to another is damaged (or made to pass the
    // limit), and goes before anything of its size is made here. Where
    // libheif turned and cropped it, its own idea of the claim may be off
    // for boxes in an unusual order: there only more pixels than claimed
    // count.
    QSize decoded(heif_image_get_width(image, channel),
                  heif_image_get_height(image, channel));
    const QSize claimed = state_->geometry ? state_->geometry->stored : size();
    // A coded picture a little larger than the claim holds the codec's
    // padding to its block size below and right of the picture (a phone's
    // 78 x 110 coded as 78 x 112): the claim is the picture.
    constexpr int largestCodingBlock = 128;
    const QSize padding(decoded.width() - claimed.width(), decoded.height() - claimed.height());
    if (state_->geometry && decoded != claimed && padding.width() >= 0 && padding.height() >= 0
        && padding.width() < largestCodingBlock && padding.height() < largestCodingBlock
        && heif_image_crop(image, 0, padding.width(), 0, padding.height()).code == heif_error_Ok)
        decoded = QSize(heif_image_get_width(image, channel),
                        heif_image_get_height(image, channel));
    const bool lies = state_->geometry
        ? decoded != claimed
        : qint64(decoded.width()) * decoded.height() > qint64(claimed.width()) * claimed.height();
    if (lies) {
        heif_image_release(image);
        *problem = QStringLiteral("The file is damaged: its picture decodes to %1 \u00d7 %2 pixels, where its "
                                  "header says %3 \u00d7 %4.")
                       .arg(decoded.width())
                       .arg(decoded.height())
                       .arg(claimed.width())
                       .arg(claimed.height());
        return nullptr;
    }
    const int warnings = heif_image_get_decoding_warnings(image, 0, nullptr, 0);
    for (int i = 0; i < warnings; ++i) {
        heif_error warning {};
        heif_image_get_decoding_warnings(image, i, &warning, 1);
        damage->append(QString::fromUtf8(warning.message).simplified());
    }
    int stride = 0;
    const bool planesThere = channel == heif_channel_interleaved
        || (heif_image_get_plane_readonly(image, heif_channel_G, &stride)
            && heif_image_get_plane_readonly(image, heif_channel_B, &stride));
    if (!planesThere || !heif_image_get_plane_readonly(image, channel, &stride)
        || heif_image_get_width(image, channel) <= 0
        || heif_image_get_height(image, channel) <= 0) {
        heif_image_release(image);
        *problem = QStringLiteral("The HEIF picture cannot be decoded.");
        return nullptr;
    }
    return image;
}

QColorSpace heifPicture::colourSpace() const
{
    return state_->primary ? colourSpaceOf(state_->primary) : QColorSpace();
}

bool heifPicture::isOpaque8Bit() const
{
    return state_->primary && !heif_image_handle_has_alpha_channel(state_->primary)
        && heif_image_handle_get_luma_bits_per_pixel(state_->primary) <= 8;
}

QImage heifPicture::decode(QString* problem, QStringList* damage, const std::function<void(double)>& progress)
{
    const heif_image_handle* handle = state_->primary;
    const bool alpha = handle && heif_image_handle_has_alpha_channel(handle) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    const bool deep = handle && heif_image_handle_get_luma_bits_per_pixel(handle) > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(
        decodeAs(chroma, problem, damage, progress), heif_image_release);
    if (!image)
        return {};
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    const cv::Mat stored(heif_image_get_height(image.get(), heif_channel_interleaved),
                         heif_image_get_width(image.get(), heif_channel_interleaved),
                         CV_MAKETYPE(deep ? CV_16U : CV_8U, channels), const_cast<uint8_t*>(plane), size_t(stride));
    const std::vector<heifTransform>& transforms = transformsToApply();
    const cv::Mat shown = transformed(stored, transforms);
    const QSize size(shown.cols, shown.rows);
    QImage picture;
    if (deep) {
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        picture = widened(shown.data, int(shown.step), size, bits, alpha, premultiplied);
    } else {
        const QImage::Format format = !alpha ? QImage::Format_RGB888
            : premultiplied                  ? QImage::Format_RGBA8888_Premultiplied
                                             : QImage::Format_RGBA8888;
        if (transforms.empty()) {
            // The decoded pixels themselves, released with the picture.
            picture = QImage(plane, size.width(), size.height(), stride, format, releaseImage, image.get());
            if (picture.isNull())
                throw std::bad_alloc();
            image.release();
        } else {
            picture = QImage(size, format);
            if (picture.isNull())
                throw std::bad_alloc();
            shown.copyTo(cv::Mat(size.height(), size.width(), shown.type(), picture.bits(),
                                 size_t(picture.bytesPerLine())));
        }
    }
    picture.setColorSpace(colourSpace());
    return picture;
}

namespace {

// Rows of the picture written into the buffer at a time: as few as let the
// first pass start early, as many as keep the telling cheap.
constexpr int bandRows = 64;

void padRows(cv::Mat& band, int width)
{
    for (int row = 0; row < band.rows; ++row)
        repeatLastColumn(band.ptr(row), width, band.cols);
}

// One plane of a planar picture, as libheif holds it.
cv::Mat planeOf(const heif_image* image, heif_channel channel)
{
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, channel, &stride);
    return cv::Mat(heif_image_get_height(image, channel), heif_image_get_width(image, channel), CV_8UC1,
                   const_cast<uint8_t*>(plane), size_t(stride));
}

bool isPlanar8Bit(const heif_image* image)
{
    for (const heif_channel channel : { heif_channel_R, heif_channel_G, heif_channel_B })
        if (heif_image_get_bits_per_pixel(image, channel) != 8
            || heif_image_get_width(image, channel) != heif_image_get_width(image, heif_channel_R)
            || heif_image_get_height(image, channel) != heif_image_get_height(image, heif_channel_R))
            return false;
    return true;
}

} // namespace

cv::Mat heifPicture::decodeBgr(const std::function<cv::Mat(QSize)>& makeBuffer, QString* problem, QStringList* damage,
                               const std::function<void(double)>& progress,
                               const std::function<void(int rows)>& rowsDone)
{
    // libheif 1.15 turns every picture it decodes into planar RGB first,
    // whatever is asked of it (asked for YCbCr it converts that RGB back):
    // the planes are taken as they are, which spares its interleaving pass
    // and the picture-sized copy it makes, and are interleaved into the
    // buffer itself, in the same values.
    const qsizetype damageBefore = damage->size();
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(
        decodeAs(heif_chroma_444, problem, damage, progress), heif_image_release);
    if (!image)
        return {};
    if (!isPlanar8Bit(image.get())) {
        // Planes of another depth than the picture's luma said: libheif's
        // own reduction to 8 bits, interleaved; its notes said once.
        damage->erase(damage->begin() + damageBefore, damage->end());
        image.reset(decodeAs(heif_chroma_interleaved_RGB, problem, damage, progress));
        if (!image)
            return {};
        int stride = 0;
        const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
        const cv::Mat stored(heif_image_get_height(image.get(), heif_channel_interleaved),
                             heif_image_get_width(image.get(), heif_channel_interleaved), CV_8UC3,
                             const_cast<uint8_t*>(plane), size_t(stride));
        const cv::Mat rgb = transformed(stored, transformsToApply());
        cv::Mat target = makeBuffer(QSize(rgb.cols, rgb.rows));
        CV_Assert(target.type() == CV_8UC3 && target.rows == rgb.rows && target.cols >= rgb.cols);
        cv::Mat shown = target.colRange(0, rgb.cols);
        cv::cvtColor(rgb, shown, cv::COLOR_RGB2BGR);
        padRows(target, rgb.cols);
        if (rowsDone)
            rowsDone(target.rows);
        return target;
    }
    // Turned and cropped plane by plane: the buffer is then written top-down.
    const std::vector<heifTransform>& transforms = transformsToApply();
    const cv::Mat blue = transformed(planeOf(image.get(), heif_channel_B), transforms);
    const cv::Mat green = transformed(planeOf(image.get(), heif_channel_G), transforms);
    const cv::Mat red = transformed(planeOf(image.get(), heif_channel_R), transforms);
    const int width = red.cols;
    const int height = red.rows;
    cv::Mat target = makeBuffer(QSize(width, height));
    CV_Assert(target.type() == CV_8UC3 && target.rows == height && target.cols >= width);
    for (int top = 0; top < height; top += bandRows) {
        const cv::Range rows(top, std::min(top + bandRows, height));
        cv::Mat band = target.rowRange(rows);
        cv::Mat shown = band.colRange(0, width);
        cv::merge(std::vector<cv::Mat> { blue.rowRange(rows), green.rowRange(rows), red.rowRange(rows) }, shown);
        padRows(band, width);
        if (rowsDone)
            rowsDone(rows.end);
    }
    return target;
}
