// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImageIOHandler>
#include <QIODevice>
#include <QSize>
#include <QStringList>
#include <opencv2/core.hpp>

#include <functional>
#include <memory>

// Decodes a JPEG file with libjpeg-turbo straight into the filter's working
// buffer: BGR rows, the columns beyond the picture repeating its last one,
// turned upright as Qt's reader turns it.
// Qt's reader takes about twice as long for the same file and hands over a
// 32-bit picture that prepare() then converts again; this writes each pixel
// once, where it stays.
//
// The pixels are exactly Qt's: the same libjpeg with the same settings (the
// library's defaults: accurate integer DCT, fancy upsampling, block
// smoothing), the same end of data (an EOI marker made up without a warning,
// so a cut file is filled in as Qt fills it), Qt's own arithmetic for Adobe's
// inverted CMYK, and Qt's turns. Anything it cannot decode (a fatal libjpeg
// error) is left to Qt's reader, which says why in its own words.
//
// Builds without libjpeg-turbo (the Windows build) compile a version whose
// isReady() is always false: every picture then goes through Qt's reader.
class jpegDecoder {
public:
    // Reads the JPEG header of the picture on `device`, from its start.
    explicit jpegDecoder(QIODevice& device);
    ~jpegDecoder();
    jpegDecoder(const jpegDecoder&) = delete;
    jpegDecoder& operator=(const jpegDecoder&) = delete;

    // Whether this build decodes JPEGs itself and the header was read.
    bool isReady() const;
    // The picture's size as stored, before it is turned.
    QSize storedSize() const;

    // The ICC profile the header's APP2 markers carry; empty for none.
    QByteArray iccProfile() const;
    // The resolution the header's JFIF density names, in dots per metre as
    // Qt's reader gives it; invalid for none (an aspect ratio only, or a
    // density of zero).
    QSize dotsPerMeter() const;

    // The size of the picture once turned by `turn`.
    static QSize turnedSize(QSize stored, QImageIOHandler::Transformations turn);

    // Decodes the picture into `target` (CV_8UC3, turnedSize() rows and at
    // least its width in columns), turned by `turn` as
    // QImageReader's automatic transformation turns it, the columns beyond
    // the picture repeating its last one. `rowsDone`, if given, is told after
    // each band how many of the stored rows are decoded (of storedSize's
    // height). False when libjpeg stopped with an error: `target` then holds
    // nothing useful and Qt's reader should read the file instead.
    // Call once.
    bool decode(cv::Mat& target, QImageIOHandler::Transformations turn,
                const std::function<void(int done, int rows)>& rowsDone = {});

    // libjpeg's warnings while decoding the pixels, formatted as Qt's reader
    // passes them to qWarning(), which the caller does once the decoding has
    // succeeded (so that decoderMessages hears them as from Qt's reader).
    // Like Qt's reader, only the first warning of a picture is said, and one
    // said about its header already (Qt's reader read the header first) is
    // not said again.
    const QStringList& warnings() const { return warnings_; }

    struct state;

private:
    std::unique_ptr<state> state_;
    QStringList warnings_;
};
