// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QIODevice>
#include <QSize>

#include <optional>

// The size Qt's reader will really decode a picture to, for the formats whose
// header word Qt's size() does not keep: a top-down BMP (negative height,
// which Qt reports as is), a GIF (decoded to its logical screen, while size()
// reports the first frame) and an ICO or CUR (its first entry, whose embedded
// PNG or bitmap may be larger than the directory says). Nothing for any other
// format or a header too short to tell: Qt's own size() is right for those,
// or the decoded picture is checked afterwards. Reads the file from its
// start and leaves `device` where it was.
std::optional<QSize> decodedPictureSize(QIODevice& device);

// Whether the file on `device` is a BMP whose uncompressed rows end before
// its header's last one: Qt's reader then gives the picture without a word,
// the rows it never read left as they were. Leaves `device` where it was.
bool bmpEndsBeforeItsRows(QIODevice& device);
