// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIODevice>
#include <QSize>

#include <optional>

// The size of the bitmap whose info header starts at `offset` (in a BMP file
// after its file header, in an icon file where its entry points): the
// 12-byte core header of OS/2 has 16-bit sides, every later one signed
// 32-bit sides, a negative height meaning rows stored top-down, as many.
std::optional<QSize> bitmapInfoSize(QIODevice& device, qint64 offset);
