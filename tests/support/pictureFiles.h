// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QRgba64>
#include <QSize>
#include <QString>

// Picture files made byte by byte, for the cases Qt's own writers cannot
// make: damaged headers and very large pictures written without ever holding
// their pixels in memory.

bool writeFile(const QString& path, const QByteArray& bytes);
// The same as a file `name` in `folder`; its path (written or not: a test
// sees a missing file for what it is).
QString writeFileIn(const QDir& folder, const QString& name, const QByteArray& bytes);
// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);

// An 8-bit PNG of one colour, in RGB or in grey (the colour's grey value).
// Its rows are deflated one at a time, so a 40-megapixel picture takes a
// fraction of a second and a few kilobytes.
enum class pngColours { rgb, grey };
QByteArray flatPng(QSize size, QRgb colour, pngColours colours = pngColours::rgb);

// The same PNG data with the width and height in its header replaced and the
// header's checksum made right again, so that a decoder believes it.
QByteArray withClaimedSize(QByteArray png, quint32 width, quint32 height);

// The same PNG with a text chunk whose checksum is wrong, right after the
// header: libpng drops the chunk and warns "tEXt: CRC error", as it warns
// about the damaged colour profiles many cameras write. The pixels stay.
QByteArray withDamagedTextChunk(const QByteArray& png);

// A 32-bit BMP (B, G, R and A bytes per pixel, rows bottom up), a kind Qt's
// own BMP writer never makes.
QByteArray bmp32(const QImage& picture);

// A 24-bit BMP of `picture` stored as few programs store it: its top row
// first (a negative height), or with OS/2's 12-byte core header.
enum class bmpKind { topDown, os2 };
QByteArray bmp24(const QImage& picture, bmpKind kind);

// An uncompressed TIFF (little-endian, one strip a row) of `size`, its
// samples `pixels` as they are stored, photometric `photometric` (2 RGB,
// 5 CMYK), `samples` of `bits` each. `stripOffsetsCount` other than 0 is
// what the StripOffsets tag claims instead of the count of rows; a
// `resolution` other than -1 is stated in dots per inch both ways, as a
// rational of that value over 1.
QByteArray uncompressedTiff(QSize size, int photometric, int samples, int bits, const QByteArray& pixels,
                            int stripOffsetsCount = 0, int resolution = -1);

// The PNG with a pHYs chunk right after its header, `dotsPerMetre` both
// ways in metres.
QByteArray withPhysicalSize(const QByteArray& png, quint32 dotsPerMetre);

// The JPEG (with a JFIF segment first, as Qt writes it) with the JFIF
// density set to `density` both ways, in dots per inch.
QByteArray withJfifDensity(QByteArray jpeg, quint16 density);

// A 24-bit BMP header claiming `size` followed by a few bytes of pixels:
// Qt pads the missing rows, so the file decodes to the full claimed size.
QByteArray bmpClaiming(QSize size);

// A GIF whose one frame, `frame` pixels at the top left, lies on a larger
// logical screen: Qt's size() reports the frame, its reader decodes the screen.
QByteArray gifWithScreen(QSize screen, QSize frame);

// An icon file with one entry whose directory says `entrySize` while the
// image it holds is `image` (a PNG file's bytes), whatever size that is.
QByteArray iconHolding(const QByteArray& image, QSize entrySize);

// A 16-bit PNG of `picture` (Format_RGBX64: colour type 2; Format_Grayscale16:
// type 0) with a tRNS chunk naming `key` as its transparent colour (for grey,
// the red channel is the key).
QByteArray deepPngWithColourKey(const QImage& picture, QRgba64 key);

// The JPEG with an Exif segment that holds only an orientation (1..8; 6:
// turn a quarter clockwise to show), right after its start, as cameras write it.
QByteArray withExifOrientation(const QByteArray& jpeg, quint16 orientation);

// What a picture file really is, read from its own headers: "png 16-bit type 2",
// "jpeg progressive 3" (components), "bmp 24-bit", or "unknown".
QString describePictureFile(const QString& path);
