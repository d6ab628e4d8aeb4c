// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pngRowWriter.h"

#include <QColorSpace>

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace {

// Rows per progress report: a few hundred reports for a large picture.
constexpr int rowsPerBand = 64;

struct writing {
    QIODevice* device = nullptr;
    QString problem;
    // libpng's last warning, kept in place: its callbacks run inside C
    // code that must not see an allocation fail.
    char warning[200] = {};
    bool profileRefused = false;
};

void writeData(png_structp png, png_bytep data, png_size_t length)
{
    auto* state = static_cast<writing*>(png_get_io_ptr(png));
    if (state->device->write(reinterpret_cast<const char*>(data), qint64(length)) != qint64(length)) {
        state->problem = state->device->errorString();
        png_error(png, "write failed");
    }
}

void flushData(png_structp) {}

void onError(png_structp png, png_const_charp message)
{
    auto* state = static_cast<writing*>(png_get_error_ptr(png));
    if (state->problem.isEmpty())
        state->problem = QString::fromLatin1(message);
    png_longjmp(png, 1);
}

void onWarning(png_structp png, png_const_charp message)
{
    auto* state = static_cast<writing*>(png_get_error_ptr(png));
    qstrncpy(state->warning, message, sizeof state->warning);
}

// The name of the iCCP chunk: the profile's description, or "Custom" where
// it has no letter libpng would keep (libpng refuses an empty name and the
// whole file with it).
QByteArray profileKeyword(const QColorSpace& space)
{
    const QByteArray description = space.description().toLatin1();
    const bool printable = std::any_of(description.begin(), description.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte > 32 && byte < 127) || byte > 160;
    });
    return printable ? description : QByteArrayLiteral("Custom");
}

// Owns libpng's two structures for the length of one write.
struct pngWriteStructs {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~pngWriteStructs() { png_destroy_write_struct(&png, &info); }
};

} // namespace

bool canWritePngRows() { return true; }

bool writePngRows(const QImage& picture, QIODevice& device, int level,
                  const std::function<void(double)>& progress, QString* errorString, QString* notice)
{
    Q_ASSERT(picture.format() == QImage::Format_RGB888);
    writing state;
    state.device = &device;
    // The profile is made before libpng's jump point: nothing with a
    // destructor may live between setjmp and a longjmp back to it.
    const QColorSpace space = picture.colorSpace();
    QByteArray profileName;
    QByteArray profile;
    if (space.isValid()) {
        profileName = profileKeyword(space);
        profile = space.iccProfile();
    }

    pngWriteStructs structs;
    structs.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    if (structs.png)
        structs.info = png_create_info_struct(structs.png);
    if (!structs.info) {
        if (errorString)
            *errorString = QStringLiteral("Not enough memory to write the PNG file.");
        return false;
    }
    png_structp png = structs.png;
    png_infop info = structs.info;
    if (setjmp(png_jmpbuf(png))) {
        if (errorString)
            *errorString = state.problem;
        return false;
    }
    png_set_write_fn(png, &state, writeData, flushData);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!profile.isEmpty()) {
        // The profile is the photo's, written as it came. libpng's checks
        // are about profiles it would make itself: it refuses the old sRGB
        // profile it calls "known incorrect" unless told not to compare
        // profiles with sRGB, and a PCS illuminant other than D50 unless its
        // "errors" on a profile are warnings. A profile it still refuses
        // (one that contradicts itself) is left out, and the caller told.
        // Left on for the rest of the write: turning it off again would also
        // turn libpng's application warnings into errors, which a release
        // libpng leaves as warnings.
        png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_benign_errors(png, 1);
        png_set_iCCP(png, info, profileName.constData(), PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(profile.constData()), png_uint_32(profile.size()));
        state.profileRefused = png_get_valid(png, info, PNG_INFO_iCCP) == 0;
    }
    if (picture.dotsPerMeterX() > 0 || picture.dotsPerMeterY() > 0)
        png_set_pHYs(png, info, png_uint_32(picture.dotsPerMeterX()), png_uint_32(picture.dotsPerMeterY()),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);

    const int height = picture.height();
    png_bytep rows[rowsPerBand];
    for (int first = 0; first < height; first += rowsPerBand) {
        const int count = std::min(rowsPerBand, height - first);
        for (int row = 0; row < count; ++row)
            rows[row] = const_cast<png_bytep>(picture.constScanLine(first + row));
        png_write_rows(png, rows, png_uint_32(count));
        if (progress)
            progress(double(first + count) / height);
    }
    png_write_end(png, info);
    if (state.profileRefused && notice)
        *notice = QStringLiteral("saved without its colour profile: libpng refuses it (%1)")
                      .arg(QString::fromLatin1(state.warning));
    return true;
}
