// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What the program knows of one picture format that Qt's reader for it does
// not tell, or tells wrong: each format's rules live in one file
// (bmpFormat.cpp, pngFormat.cpp, ...), behind this. HEIF files are read by
// libheif instead (heifPicture.h).
//
// Every question but read() reads the file on `file` from wherever it needs
// and leaves it where it was, since Qt's reader may have read the header
// already.
class pictureFormat {
public:
    virtual ~pictureFormat() = default;

    // The size Qt's reader will really decode the picture to, where the
    // header means more than Qt's size() keeps (a top-down BMP's negative
    // height, a GIF's logical screen); nothing where Qt's size() is right or
    // the header too short to tell.
    std::optional<QSize> decodedSize(QIODevice& file) const;

    // How many pictures the file holds, where that is known without walking
    // a long file. Asked first, before the header is read for anything else.
    virtual int pictureCount(QImageReader& reader) const;

    // The picture, read with `reader` (which reads `file`) and whatever the
    // format needs around it; null, `problem` saying why, when it cannot be
    // read. `damage` receives what the format itself finds lost.
    virtual QImage read(QIODevice& file, QImageReader& reader, QStringList* damage, QString* problem) const;

    // Why the picture read from `file`, of `size`, is not all there when
    // its data ends before the picture's does and Qt's reader says nothing;
    // empty for a whole file.
    QString cutShortDamage(QIODevice& file, QSize size) const;

    // Whether the file states a resolution of its own that Qt's reader gives
    // its picture. Qt gives every other picture its process's default (the
    // screen's), which must not pass for the photo's own.
    bool statesResolution(QIODevice& file) const;

protected:
    virtual std::optional<QSize> sizeFromHeader(QIODevice& file) const;
    virtual QString cutShortReason(QIODevice& file, QSize size) const;
    virtual bool resolutionStated(QIODevice& file) const;
};

// The rules for Qt's format `qtFormat` ("bmp", "jpeg", ...): those of a
// format with none of its own for any other.
const pictureFormat& pictureFormatFor(const QByteArray& qtFormat);

// Each format's rules, one file each.
const pictureFormat& bmpFormat();
const pictureFormat& gifFormat();
const pictureFormat& iconFormat(); // ICO and CUR
const pictureFormat& jpegFormat();
const pictureFormat& pngFormat();
const pictureFormat& tiffFormat();
const pictureFormat& webpFormat();
const pictureFormat& xbmFormat();
