// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColorSpace>
#include <QImage>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QStringList>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

struct heif_image;
struct heifTransform;

// Registers libheif's decoders, once per process; reading does it too.
void initialiseHeifReading();

// Whether the file on `device` is a HEIF file libheif reads (HEIC from
// phones, AVIF from the web), from its first bytes; the position is kept.
bool isHeifFile(QIODevice& device);

// A HEIF file's primary picture, read with libheif: its size, turned
// upright, is known from the file's boxes before any pixel is decoded, so
// that a picture too large is refused before libheif allocates it.
class heifPicture {
public:
    // Reads the file's structure (not its pixels) from `device`, which must
    // outlive this object. `maxPixels`, when given, sets libheif's own
    // limit from ours.
    explicit heifPicture(QIODevice& device, qint64 maxPixels = 0);
    ~heifPicture();
    heifPicture(const heifPicture&) = delete;
    heifPicture& operator=(const heifPicture&) = delete;

    // Why the file cannot be read (a sentence); empty when it can.
    const QString& problem() const { return problem_; }
    // The primary picture's size as decode() gives it: turned and mirrored
    // as the file says (its own rotation, mirror and clean-aperture
    // properties, in the file's order, never an EXIF orientation stored
    // beside it). A picture whose coded size is not the one its boxes claim
    // is refused as damaged when it is decoded, before anything of its size
    // is made here.
    QSize size() const;
    // How many pictures the file holds side by side (a burst, a collection);
    // the primary one is read.
    int pictureCount() const { return pictureCount_; }
    // The colour space the file's ICC profile or colour description names;
    // invalid for none.
    QColorSpace colourSpace() const;

    // Decodes the primary picture: RGB888 or RGBA8888 for 8 bits,
    // RGBX64 or RGBA64 with the values widened to 16 bits for deeper ones
    // (as Qt reads a 16-bit PNG), its colour space set from the file's ICC
    // profile or colour description. Null when it cannot be decoded,
    // `problem` saying why; `damage` receives what libheif noted about data
    // it could decode only in part. `progress`, if given, hears the fraction
    // of a tiled picture's tiles decoded.
    QImage decode(QString* problem, QStringList* damage, const std::function<void(double)>& progress = {});

    // Whether the primary picture is opaque and of 8 bits, as most photos
    // are: decodeBgr() then gives it in the filter's own form.
    bool isOpaque8Bit() const;
    // Decodes such a picture into the buffer `makeBuffer` makes for its size
    // (CV_8UC3, at least its width in columns): BGR, the columns beyond the
    // picture repeating its last one, the same values decode() gives. The
    // buffer is written from its top row down, a band at a time once libheif
    // has decoded the picture, `rowsDone` (if given) told after each band
    // how many rows are final; what it throws ends the decoding. Empty when
    // it cannot be decoded, `problem` saying why.
    cv::Mat decodeBgr(const std::function<cv::Mat(QSize)>& makeBuffer, QString* problem, QStringList* damage,
                      const std::function<void(double)>& progress = {},
                      const std::function<void(int rows)>& rowsDone = {});

    struct state;

private:
    // The decoded picture in `chroma` (RGB: interleaved, or planar 4:4:4),
    // or null with `problem` saying why.
    heif_image* decodeAs(int chroma, QString* problem, QStringList* damage,
                         const std::function<void(double)>& progress);

    // The transforms decode() applies itself; none where libheif does.
    const std::vector<heifTransform>& transformsToApply() const;

    std::unique_ptr<state> state_;
    QString problem_;
    int pictureCount_ = 0;
};
