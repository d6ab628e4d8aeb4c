// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>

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

// Why the picture Qt's reader gives of the file on `device` (in `format`,
// of `size`) is not all there, when its data ends before the picture's
// does: Qt's BMP, GIF and XBM readers then give the picture without a word,
// the part they never read left as they found it (its icon reader refuses
// an icon cut short). Empty for a whole
// file or any other format. Walks the file a window at a time and leaves
// `device` where it was.
QString cutShortDamage(QIODevice& device, const QByteArray& format, QSize size);
