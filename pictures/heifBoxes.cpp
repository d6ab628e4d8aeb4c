// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "heifBoxes.h"

#include <QByteArray>
#include <QtEndian>

#include <algorithm>

namespace {

// A box's contents within a larger byte range: where its payload starts and ends.
struct box {
    QByteArray type;
    qint64 begin = 0; // payload
    qint64 end = 0;
};

// A cursor over bytes that never reads past its end: a read beyond it fails
// the whole cursor, and the caller gives up.
struct cursor {
    const QByteArray& bytes;
    qint64 at;
    qint64 end;
    bool failed = false;

    bool has(qint64 n)
    {
        if (n < 0 || end - at < n)
            failed = true;
        return !failed;
    }
    quint64 read(int n)
    {
        if (!has(n))
            return 0;
        quint64 value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | quint8(bytes[at + i]);
        at += n;
        return value;
    }
};

// The boxes in bytes [begin, end), in file order; nothing for a box whose
// size runs past the end.
std::optional<std::vector<box>> boxesIn(const QByteArray& bytes, qint64 begin, qint64 end)
{
    std::vector<box> found;
    cursor at { bytes, begin, end };
    while (at.at < end) {
        const qint64 start = at.at;
        quint64 size = at.read(4);
        const QByteArray type = bytes.mid(at.at, 4);
        at.read(4);
        if (size == 1)
            size = at.read(8);
        else if (size == 0)
            size = quint64(end - start);
        if (at.failed || size < quint64(at.at - start) || size > quint64(end - start))
            return std::nullopt;
        found.push_back({ type, at.at, start + qint64(size) });
        at.at = start + qint64(size);
    }
    return found;
}

const box* child(const std::vector<box>& boxes, const char* type)
{
    for (const box& candidate : boxes)
        if (candidate.type == type)
            return &candidate;
    return nullptr;
}

// The file's top-level boxes as far as their headers go, without their
// payloads: a HEIF file's picture data may be gigabytes. A HEIF file has a
// handful; a file of thousands of empty boxes is not walked to its end.
std::vector<box> topLevelBoxes(QIODevice& device)
{
    constexpr size_t mostBoxes = 1024;
    std::vector<box> found;
    const qint64 fileSize = device.size();
    qint64 start = 0;
    while (start + 8 <= fileSize && found.size() < mostBoxes && device.seek(start)) {
        const QByteArray head = device.read(16);
        if (head.size() < 8)
            break;
        quint64 size = qFromBigEndian<quint32>(head.constData());
        qint64 header = 8;
        if (size == 1) {
            if (head.size() < 16)
                break;
            size = qFromBigEndian<quint64>(head.constData() + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(fileSize - start);
        }
        if (size < quint64(header) || size > quint64(fileSize - start))
            break;
        found.push_back({ head.mid(4, 4), start + header, start + qint64(size) });
        start += qint64(size);
    }
    return found;
}

// Restores the device's position when it goes.
struct positionKept {
    QIODevice& device;
    qint64 position = device.pos();
    ~positionKept() { device.seek(position); }
};

// One property box of ipco: its type and payload.
struct property {
    QByteArray type;
    qint64 begin = 0;
    qint64 end = 0;
};

std::optional<heifTransform> readTransform(const QByteArray& bytes, const property& found)
{
    cursor at { bytes, found.begin, found.end };
    heifTransform transform;
    if (found.type == "irot") {
        transform.what = heifTransform::kind::rotation;
        transform.quarterTurns = int(at.read(1) & 3);
    } else if (found.type == "imir") {
        // Bit 0: 1 exchanges left and right, 0 top and bottom (as EXIF's
        // orientations 2 and 4).
        transform.what = heifTransform::kind::mirror;
        transform.leftRight = (at.read(1) & 1) != 0;
    } else {
        transform.what = heifTransform::kind::cleanAperture;
        transform.width[0] = qint64(at.read(4));
        transform.width[1] = qint64(at.read(4));
        transform.height[0] = qint64(at.read(4));
        transform.height[1] = qint64(at.read(4));
        transform.horizontalOffset[0] = qint32(quint32(at.read(4)));
        transform.horizontalOffset[1] = qint64(at.read(4));
        transform.verticalOffset[0] = qint32(quint32(at.read(4)));
        transform.verticalOffset[1] = qint64(at.read(4));
        // Denominators as files write them (1, 2) and far beyond, small
        // enough that the arithmetic below stays within 64 bits.
        for (const qint64* fraction : { transform.width, transform.height, transform.horizontalOffset,
                                        transform.verticalOffset })
            if (fraction[1] <= 0 || fraction[1] > 0xffff)
                return std::nullopt;
        if (transform.width[0] > 0x7fffffff || transform.height[0] > 0x7fffffff)
            return std::nullopt;
    }
    if (at.failed)
        return std::nullopt;
    return transform;
}

// libheif's rounding of a fraction: (n + d / 2) / d, in integers.
qint64 rounded(qint64 numerator, qint64 denominator) { return (numerator + denominator / 2) / denominator; }

// The first column (or row) a clean aperture keeps: the centre (offset plus
// half the side less one) less half the kept side less one.
qint64 firstKept(const qint64 offset[2], const qint64 kept[2], int side)
{
    // offset + (side - 1) / 2 - (kept - 1) / 2 over the common denominator 2 * d1 * d2.
    const qint64 denominator = 2 * offset[1] * kept[1];
    const qint64 numerator = 2 * offset[0] * kept[1] + qint64(side - 1) * offset[1] * kept[1]
        - (kept[0] - kept[1]) * offset[1];
    return rounded(numerator, denominator);
}

} // namespace

cv::Rect heifTransform::keptOf(QSize size) const
{
    qint64 left = firstKept(horizontalOffset, width, size.width());
    qint64 top = firstKept(verticalOffset, height, size.height());
    // The last one kept, rounded as libheif rounds it: the kept side less
    // one, a fraction, plus the first.
    qint64 right = rounded(width[0] - width[1] + left * width[1], width[1]);
    qint64 bottom = rounded(height[0] - height[1] + top * height[1], height[1]);
    left = std::max<qint64>(left, 0);
    top = std::max<qint64>(top, 0);
    right = std::min<qint64>(right, size.width() - 1);
    bottom = std::min<qint64>(bottom, size.height() - 1);
    if (left > right || top > bottom)
        return {};
    return cv::Rect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

QSize heifGeometry::shownSize() const
{
    QSize size = stored;
    for (const heifTransform& transform : transforms) {
        if (transform.what == heifTransform::kind::rotation && transform.quarterTurns % 2 == 1)
            size.transpose();
        else if (transform.what == heifTransform::kind::cleanAperture) {
            const cv::Rect kept = transform.keptOf(size);
            size = QSize(kept.width, kept.height);
        }
    }
    return size;
}

std::optional<heifGeometry> primaryGeometry(QIODevice& device)
{
    const positionKept kept { device };
    const std::vector<box> top = topLevelBoxes(device);
    const box* metaBox = child(top, "meta");
    // The boxes that describe pictures are small; a meta box of many
    // megabytes holds picture data (idat) we do not need to parse here.
    constexpr qint64 largestMeta = 16 << 20;
    if (!metaBox || metaBox->end - metaBox->begin > largestMeta || !device.seek(metaBox->begin))
        return std::nullopt;
    const QByteArray bytes = device.read(metaBox->end - metaBox->begin);
    if (bytes.size() != metaBox->end - metaBox->begin)
        return std::nullopt;
    // meta is a full box: version and flags come before its children.
    const std::optional<std::vector<box>> inMeta = boxesIn(bytes, 4, bytes.size());
    if (!inMeta)
        return std::nullopt;
    const box* pitm = child(*inMeta, "pitm");
    const box* iprp = child(*inMeta, "iprp");
    if (!pitm || !iprp)
        return std::nullopt;
    cursor pitmAt { bytes, pitm->begin, pitm->end };
    const quint64 version = pitmAt.read(4) >> 24;
    const quint64 primary = pitmAt.read(version == 0 ? 2 : 4);
    const std::optional<std::vector<box>> inIprp = boxesIn(bytes, iprp->begin, iprp->end);
    if (pitmAt.failed || !inIprp)
        return std::nullopt;
    const box* ipco = child(*inIprp, "ipco");
    if (!ipco)
        return std::nullopt;
    const std::optional<std::vector<box>> properties = boxesIn(bytes, ipco->begin, ipco->end);
    if (!properties)
        return std::nullopt;

    // The primary item's properties, by index, in the order associated.
    std::vector<quint64> associated;
    for (const box& ipma : *inIprp) {
        if (ipma.type != "ipma")
            continue;
        cursor at { bytes, ipma.begin, ipma.end };
        const quint64 header = at.read(4);
        const bool wideItems = (header >> 24) >= 1;
        const bool wideIndices = (header & 1) != 0;
        const quint64 entries = at.read(4);
        for (quint64 entry = 0; entry < entries && !at.failed; ++entry) {
            const quint64 item = at.read(wideItems ? 4 : 2);
            const quint64 count = at.read(1);
            for (quint64 i = 0; i < count && !at.failed; ++i) {
                const quint64 association = at.read(wideIndices ? 2 : 1);
                const quint64 index = association & (wideIndices ? 0x7fff : 0x7f);
                if (item == primary && index > 0)
                    associated.push_back(index);
            }
        }
        if (at.failed)
            return std::nullopt;
    }

    heifGeometry geometry;
    for (const quint64 index : associated) {
        if (index > properties->size())
            return std::nullopt;
        const box& found = (*properties)[index - 1];
        if (found.type == "ispe") {
            cursor at { bytes, found.begin, found.end };
            at.read(4);
            const quint64 width = at.read(4);
            const quint64 height = at.read(4);
            // Sides beyond 2^24 are no picture we read (and would strain the
            // clean aperture's arithmetic): libheif's reading then stands.
            if (at.failed || width == 0 || height == 0 || width > (1 << 24) || height > (1 << 24))
                return std::nullopt;
            // The size of the picture as the transforms before it leave it:
            // libheif 1.15 writes a derived picture's ispe after its irot,
            // and its own reading sizes by the transforms that follow. The
            // coded size is that one with those turns undone; a crop
            // before it cannot be undone, and libheif's reading stands.
            QSize stored { int(width), int(height) };
            for (const heifTransform& before : geometry.transforms) {
                if (before.what == heifTransform::kind::cleanAperture)
                    return std::nullopt;
                if (before.what == heifTransform::kind::rotation && before.quarterTurns % 2 == 1)
                    stored.transpose();
            }
            geometry.stored = stored;
        } else if (found.type == "irot" || found.type == "imir" || found.type == "clap") {
            const std::optional<heifTransform> transform = readTransform(bytes, { found.type, found.begin, found.end });
            if (!transform)
                return std::nullopt;
            geometry.transforms.push_back(*transform);
        }
    }
    if (geometry.stored.isEmpty() || geometry.shownSize().isEmpty())
        return std::nullopt;
    return geometry;
}

bool isSequenceOnly(QIODevice& device)
{
    const positionKept kept { device };
    const std::vector<box> top = topLevelBoxes(device);
    return child(top, "moov") && !child(top, "meta");
}

cv::Mat transformed(const cv::Mat& picture, const std::vector<heifTransform>& transforms)
{
    cv::Mat shown = picture;
    for (const heifTransform& transform : transforms) {
        cv::Mat next;
        switch (transform.what) {
        case heifTransform::kind::rotation:
            if (transform.quarterTurns == 0)
                continue;
            cv::rotate(shown, next,
                transform.quarterTurns == 1       ? cv::ROTATE_90_COUNTERCLOCKWISE
                    : transform.quarterTurns == 2 ? cv::ROTATE_180
                                                  : cv::ROTATE_90_CLOCKWISE);
            break;
        case heifTransform::kind::mirror:
            cv::flip(shown, next, transform.leftRight ? 1 : 0);
            break;
        case heifTransform::kind::cleanAperture:
            next = shown(transform.keptOf(QSize(shown.cols, shown.rows)));
            break;
        }
        shown = next;
    }
    return shown;
}
