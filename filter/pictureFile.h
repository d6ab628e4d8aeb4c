#pragma once

#include <QImage>
#include <QString>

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

// Reads a picture the way the program opens it: format decided from name and
// content, turned upright according to its EXIF orientation. A null image
// when the file cannot be read; `errorString`, if given, then says why in one
// sentence. Anything but a regular file (a named pipe, a socket, a device, a
// folder) is refused before it is opened, since opening a pipe without a
// writer never returns; links to regular files are followed. A picture whose
// header claims more than `maxMegapixels` (at most defaultMaxMegapixels) is
// refused before its pixels are read.
QImage readPicture(const QString& fileName, QString* errorString = nullptr, int maxMegapixels = defaultMaxMegapixels);

// Why `fileName` is no file a picture can be read from (a sentence), or an
// empty string for a regular file or a link to one. Only looks, never opens.
QString notAPictureFileReason(const QString& fileName);

// The picture's size in pixels as its header claims it, read without decoding
// the picture; 0 when the file is no regular file or its header tells nothing.
qint64 claimedPixels(const QString& fileName);
