// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// Writes `picture` in the format its file name's suffix names (PNG, JPEG,
// BMP: see writablePictureFormats), through a temporary file that replaces
// the old one only once everything is written, so a failed write leaves an
// existing file intact. False when nothing was written: a null picture, a
// suffix that names no offered format, a picture too large for that format
// (unwritableSizeReason, checked before anything is encoded), or a file that
// could not be written;
// `errorString`, if given, then says why in words for the user ("Permission
// denied", "No space left on device"). `quality`, when given, replaces the
// format's own (JPEG's 95) for QImageWriter::setQuality.
// `progress`, when given, is told the part written (0 to 1) as the writing
// goes on, on the calling thread; PNG results are written by rows for it
// (pngRowWriter.h), other formats tell only their end.
// What the picture carries never stops the writing: its colour profile and
// resolution are written as they came wherever the format has room for
// them, and what the format cannot take is left out (a resolution a JPEG
// cannot hold is replaced by the default one). `notice`, if given, then
// receives what was left out and why ("saved without its colour profile:
// ...", several joined by "; "), and is empty for a file that holds
// everything.
bool writePicture(const QImage& picture, const QString& fileName, QString* errorString = nullptr,
    std::optional<int> quality = std::nullopt, const std::function<void(double)>& progress = {},
    QString* notice = nullptr);
