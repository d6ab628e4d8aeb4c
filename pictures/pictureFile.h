// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pictureTraits.h"

#include <QImage>
#include <QString>
#include <opencv2/core.hpp>

#include <functional>
#include <stdexcept>

// The largest picture the program reads, in megapixels (millions of pixels).
// Qt's own default (128 MB, about 33 megapixels) turns away ordinary camera
// photos; 268 megapixels, 1 GB of 32-bit pixels, admits any camera picture
// while a header claiming 30000 x 30000 is still refused before anything
// large is allocated.
constexpr int defaultMaxMegapixels = 268;

// The widest pixel Qt's readers here decode to: 16 bits for each of four
// channels (16-bit PNGs).
constexpr qint64 widestDecodedPixelBytes = 8;

// Qt's own limit on one decoded picture follows from the pixel limit, wide
// enough that Qt never refuses a picture the pixel limit lets through. It is
// the backstop for a reader that cannot tell a picture's size before decoding.
constexpr int pictureAllocationLimitMB
    = int((defaultMaxMegapixels * 1000000LL * widestDecodedPixelBytes + (1 << 20) - 1) >> 20);

// What reading a picture file gave.
struct pictureReading {
    QImage picture; // null when the file cannot be read
    QString problem; // why, in one sentence, when `picture` is null
    // The decoder's reason when it could read only part of the pixels
    // ("Corrupt JPEG data: premature end of data segment"), several joined
    // by "; ": the picture is still given, the unread part filled in as
    // viewers show it. Empty for a picture read whole.
    QString damage;
    // How many pictures the file holds (a multi-page TIFF, an animated
    // WebP, a HEIC collection): the first, or the primary one, is read.
    int pictureCount = 1;
    // Why the colour profile the file carries is left out (Qt cannot read
    // it): the picture is shown and saved without one. Empty otherwise.
    QString profileLost;
};

// Reads a picture the way the program opens it: format decided from the
// content (HEIC and AVIF by libheif, every other format by Qt's readers),
// turned upright as the file says (a HEIF file's own rotation and mirror,
// other pictures' EXIF or TIFF orientation), its colour space and
// resolution set as the file names them. Only a regular
// file is read (links to one are followed): a named pipe, a socket, a device
// or a folder is refused without blocking, even one swapped in for the file
// after it was looked at. A picture larger than `maxMegapixels` (at most
// defaultMaxMegapixels) is refused with its real size: the size the reader
// will decode to is checked before its pixels are allocated, whatever the
// header claims, and the decoded picture is checked again.
pictureReading readPictureFile(const QString& fileName, int maxMegapixels = defaultMaxMegapixels);

// Makes the buffer a picture of `size` (turned upright) is decoded into:
// CV_8UC3, BGR, size.height() rows and at least size.width() columns; the
// decoder repeats the picture's last column in the columns beyond it.
// Throws std::bad_alloc when memory runs out.
using sourceBufferMaker = std::function<cv::Mat(QSize size)>;

// What reading a picture for filtering gave: a JPEG or an opaque 8-bit HEIF
// picture decoded into the filter's source buffer, or any other picture as
// readPictureFile() gives it. Exactly one of `source` and `picture` holds the picture; both are empty
// when it cannot be read, and `problem` says why.
struct workingPictureReading {
    // The buffer `makeBuffer` made, the picture in it. Its pixels are those
    // the filter makes of the picture readPictureFile() gives.
    cv::Mat source;
    int width = 0; // the picture's own, for `source`, whose columns beyond it repeat its last one
    QImage picture;
    QString problem;
    QString damage; // as pictureReading's
    int pictureCount = 1; // as pictureReading's
    QString profileLost;  // as pictureReading's
    // What the picture carries besides its pixels; `picture` carries it
    // too, as colour space and resolution.
    pictureTraits traits;
    bool isNull() const { return source.empty() && picture.isNull(); }
};

// Told, while a decoder writes the buffer from its top row down, how many
// of its rows are final (all its columns written); never for a picture that
// arrives otherwise (turned or flipped as it is decoded, or decoded whole by
// a library into a picture of its own). A HEIF picture, decoded whole by
// libheif, is written into the buffer from the top down after that, and its
// rows are told as they are. What it is told may still be given up: a
// decoder that stops part-way hands the file to Qt's reader, whose picture
// comes in a new buffer or a QImage.
using rowsArrived = std::function<void(int rows)>;

// Thrown by readWorkingPicture() when its caller asked it to stop.
struct readingStopped : std::runtime_error {
    readingStopped() : std::runtime_error("the reading was stopped") {}
};

// Reads the picture as readPictureFile() does, with the same refusals and
// the same damage, but a JPEG where this build can (jpegDecoder.h) straight
// into the buffer `makeBuffer` makes, telling `progress` (if given) the
// fraction of it decoded and `arrived` (if given) its rows as it goes, and
// asking `stopRequested` (if given) between bands of rows whether to give
// up: it then throws readingStopped. An opaque 8-bit HEIF picture is
// written into the buffer too, its rows told and the question asked once
// libheif has decoded it. Other decoders run to their end.
workingPictureReading readWorkingPicture(const QString& fileName, const sourceBufferMaker& makeBuffer,
                                         const std::function<void(double)>& progress = {},
                                         int maxMegapixels = defaultMaxMegapixels, const rowsArrived& arrived = {},
                                         const std::function<bool()>& stopRequested = {});

// The same, for callers that need only the picture: `errorString`, if given,
// receives the problem of a null picture.
QImage readPicture(const QString& fileName, QString* errorString = nullptr, int maxMegapixels = defaultMaxMegapixels);

// "first of 3 pictures" for a file holding `count` pictures; empty for one.
QString otherPicturesNote(int count);
// What the user is told of a picture read whole but not as the file holds
// it: which of its file's pictures it is, a colour profile left out; empty
// when there is nothing to tell.
QString openingNote(int pictureCount, const QString& profileLost);

// "The picture is too large: W × H pixels (at most N megapixels)." for a
// picture of `size` over `maxMegapixels`, or an empty string.
QString tooManyPixelsReason(QSize size, int maxMegapixels);

// Why `fileName` is no file a picture can be read from (a sentence), or an
// empty string for a regular file or a link to one. Only looks, never opens.
QString notAPictureFileReason(const QString& fileName);

// The size the picture will be decoded to, read from its header without
// decoding it; invalid when the file is no regular file or its header tells
// nothing.
QSize claimedSize(const QString& fileName);

// The same as a pixel count; 0 when unknown.
qint64 claimedPixels(const QString& fileName);

// Makes Qt look up its image plugins on the calling thread, once per process,
// and sets up what the other readers share in the process.
// Call it before threads that read or write pictures start: Qt does the
// lookup on the first thread that needs it, matching file names with a
// regular expression, and Qt's regular expressions leave a thread_local
// behind. With MinGW-w64 a thread_local's destructor runs after its storage
// has been freed, so a worker thread that did the lookup crashes as it ends
// (and a program waiting for it then hangs at exit).
void lookUpPicturePlugins();
