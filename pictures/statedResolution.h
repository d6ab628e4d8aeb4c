// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>

// Whether the picture file on `device`, of Qt's `format`, states a
// resolution that Qt's reader gives its picture: a PNG's pHYs chunk in dots
// per metre, a JPEG's JFIF density in dots per inch or centimetre, a BMP's
// pixels per metre, a TIFF's X and Y resolution in a real unit. Qt gives
// every other picture its process's default (the screen's, or 100 dpi
// without one), which must not pass for the photo's own. Reads the file's
// first headers only, from its start, and leaves `device` where it was.
bool statesResolution(QIODevice& device, const QByteArray& format);
