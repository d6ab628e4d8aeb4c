// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "screenSampling.h"

#include <QColorSpace>

#include <cstring>

namespace {

// floor((i + 1/2) * source / shown), in 64-bit whole numbers.
std::vector<int> centres(int source, int shown)
{
    std::vector<int> indices(size_t(std::max(shown, 0)));
    // For source 10 and shown 4 this gives 10/8, 30/8, 50/8 and 70/8, so 1, 3, 6 and 8. The odd
    // factor stays below 2 * shown, which keeps the last index below source; with shown at 0 the
    // loop never divides.
    for (int i = 0; i < shown; ++i)
        indices[size_t(i)] = int((2 * qint64(i) + 1) * source / (2 * qint64(shown)));
    return indices;
}

} // namespace

screenGrid sampledGrid(QSize picture, QSize canvas)
{
    if (picture.isEmpty() || canvas.isEmpty())
        return {};
    // Rows come first, as in screenGrid, so heights go before widths.
    return { centres(picture.height(), canvas.height()), centres(picture.width(), canvas.width()) };
}

QSize devicePixelSize(QSize logical, qreal devicePixelRatio)
{
    return (QSizeF(logical) * devicePixelRatio).toSize();
}

QImage sampledImage(const QImage& picture, const screenGrid& grid)
{
    if (picture.isNull() || grid.rows.empty() || grid.columns.empty())
        return {};
    QImage shown(grid.width(), grid.height(), picture.format());
    if (shown.isNull())
        return {};
    // A newly made image has no colour space of its own.
    shown.setColorSpace(picture.colorSpace());
    const int bytes = picture.depth() / 8;
    for (int y = 0; y < grid.height(); ++y) {
        const uchar* from = picture.constScanLine(grid.rows[size_t(y)]);
        uchar* to = shown.scanLine(y);
        for (int x = 0; x < grid.width(); ++x)
            std::memcpy(to + bytes * x, from + bytes * grid.columns[size_t(x)], size_t(bytes));
    }
    return shown;
}

distinctIndices distinct(const std::vector<int>& indices)
{
    distinctIndices d;
    d.positionOf.reserve(indices.size());
    for (const int index : indices) {
        // Comparing with the last value alone is enough only while equal indices are adjacent, as
        // in a grid that never decreases. The indices 5, 5, 8 give the values 5, 8 and the
        // positions 0, 0, 1.
        if (d.values.empty() || d.values.back() != index)
            d.values.push_back(index);
        d.positionOf.push_back(int(d.values.size()) - 1);
    }
    return d;
}
