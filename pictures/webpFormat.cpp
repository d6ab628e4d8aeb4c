// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// WebP, through Qt's plugin: an animated one is read as its first frame.

#include "pictureFormat.h"

#include <algorithm>

namespace {

class webpRules : public pictureFormat {
public:
    int pictureCount(QImageReader& reader) const override { return std::max(reader.imageCount(), 1); }
};

} // namespace

const pictureFormat& webpFormat()
{
    static const webpRules rules;
    return rules;
}
