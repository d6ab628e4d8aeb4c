// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// Which picture files the program reads and writes on this build, worked out
// from the Qt image plugins installed. No widgets: the window builds its file
// dialog filters from these lists, and the tests read them too.

// The suffixes of every format read here (Qt's readers, and libheif's HEIC,
// HEIF and AVIF), lower case, sorted, without the dot: "avif", "bmp", "gif",
// "heic", ...
QStringList readablePictureSuffixes();

// The MIME types of those formats: Qt's readers' and libheif's.
QList<QByteArray> readablePictureMimeTypes();

// "*.bmp *.BMP *.jpg *.JPG": every suffix in lower and in upper case, since
// some file dialogs (GTK's) match patterns case-sensitively and camera files
// are named IMG_0001.JPG.
QString suffixPatterns(const QStringList& suffixes);

// The quality Qt's PNG writer is given: it turns quality q into zlib level
// (100 - q) * 9 / 91, so 100 stores the pixels uncompressed (a 12-MP result
// becomes a 36 MB file). 89 is level 1, the fastest that compresses: on a
// filtered 12-MP photo the file is 0.36-0.48 of the raw pixel size, against
// 0.31-0.43 at libpng's default level and 0.30 (synthetic photo) at level 9,
// which take 13 and 80 times as long as storing; level 1 takes 2-2.4 times
// as long (bench/bench_save.cpp).
constexpr int pngQuality = 89;

// A format a filtered picture can be saved in.
struct writableFormat {
    QByteArray qtFormat; // the name Qt's writer knows it by
    QString name; // shown in the Save dialog: "PNG", "JPEG", ...
    QStringList suffixes; // lower case, without the dot; the first is the one added to a bare name
    int quality; // handed to QImageWriter::setQuality
    int largestSide; // the widest and tallest picture the format's writer takes, in pixels
};

// The formats offered for saving, PNG first, each only if Qt writes it here.
QList<writableFormat> writablePictureFormats();

// Why a picture of `size` cannot be written as `format` (a sentence), or an
// empty string: libpng writes no side over 1,000,000 pixels, libjpeg none
// over 65,500, and a BMP's sizes are signed 32-bit. Checked before any work
// that would be lost: the encoders' own refusal says only "Unknown error".
QString unwritableSizeReason(QSize size, const writableFormat& format);

// The format a file name's suffix asks for (in any letter case); nothing for
// a name without a suffix or with one no offered format uses.
std::optional<writableFormat> writableFormatForName(const QString& fileName);
