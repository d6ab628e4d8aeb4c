// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureFormat.h"

namespace {

// Puts the device back where it was, whatever the question read.
class keptPosition {
public:
    explicit keptPosition(QIODevice& device) : device_(device), position_(device.pos()) {}
    // Runs after the return value has been worked out, so the hooks below may seek freely and
    // return from anywhere.
    ~keptPosition() { device_.seek(position_); }
    keptPosition(const keptPosition&) = delete;
    keptPosition& operator=(const keptPosition&) = delete;

private:
    QIODevice& device_;
    qint64 position_;
};

} // namespace

// Not virtual, like the two questions after it: a format overrides only the protected hook, so no
// override can forget to restore the position.
std::optional<QSize> pictureFormat::decodedSize(QIODevice& file) const
{
    const keptPosition kept(file);
    return sizeFromHeader(file);
}

QString pictureFormat::cutShortDamage(QIODevice& file, QSize size) const
{
    const keptPosition kept(file);
    return cutShortReason(file, size);
}

bool pictureFormat::statesResolution(QIODevice& file) const
{
    const keptPosition kept(file);
    return resolutionStated(file);
}

int pictureFormat::pictureCount(QImageReader&) const
{
    return 1;
}

std::optional<QSize> pictureFormat::sizeFromHeader(QIODevice&) const
{
    // Sends sizeToDecode() to the reader's own size(), which it transposes for a quarter turn.
    return std::nullopt;
}

QImage pictureFormat::read(QIODevice&, QImageReader& reader, QStringList*, QString* problem) const
{
    QImage picture;
    if (!reader.read(&picture)) {
        *problem = reader.errorString();
        // A fresh null image, whatever the failed read left in `picture`: readOpened() knows a
        // failure by isNull().
        return {};
    }
    return picture;
}

QString pictureFormat::cutShortReason(QIODevice&, QSize) const
{
    return {};
}

bool pictureFormat::resolutionStated(QIODevice&) const
{
    // Makes readOpened() replace the resolution Qt set with defaultDotsPerMeter.
    return false;
}

const pictureFormat& pictureFormatFor(const QByteArray& qtFormat)
{
    static const pictureFormat other;
    const QByteArray name = qtFormat.toLower();
    if (name == "bmp" || name == "dib")
        return bmpFormat();
    if (name == "png")
        return pngFormat();
    if (name == "gif")
        return gifFormat();
    if (name == "ico" || name == "cur")
        return iconFormat();
    if (name == "xbm")
        return xbmFormat();
    if (name == "jpeg" || name == "jpg")
        return jpegFormat();
    if (name == "tiff" || name == "tif")
        return tiffFormat();
    if (name == "webp")
        return webpFormat();
    // An empty name, from a reader that recognised nothing, ends here too; read() then reports the
    // reader's error.
    return other;
}
