// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "headerBytes.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

// Starts at the last byte, the most significant: bytes 34 12 give 0x1234. The caller makes sure
// `bytes` reaches at + length.
quint32 littleEndian(const QByteArray& bytes, qsizetype at, int length)
{
    quint32 value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

quint32 bigEndian(const QByteArray& bytes, qsizetype at, int length)
{
    quint32 value = 0;
    for (int i = 0; i < length; ++i)
        value = value << 8 | quint8(bytes[at + i]);
    return value;
}

int asSide(qint64 side)
{
    // Worked out in 64 bits, since -2147483648 has no int magnitude: it becomes 2147483647.
    return int(std::min<qint64>(std::llabs(side), std::numeric_limits<int>::max()));
}

QByteArray readAt(QIODevice& device, qint64 offset, qint64 length)
{
    if (offset < 0 || !device.seek(offset))
        return {};
    return device.read(length);
}

int bufferedBytes::at(qint64 offset)
{
    // A new window starts at `offset` itself, so short steps forward mostly stay inside it; a step
    // back before it reads again.
    if (offset < start_ || offset >= start_ + window_.size()) {
        window_ = readAt(device_, offset, windowBytes);
        start_ = offset;
        // Also reached for a negative offset or a failed seek, as readAt then gives nothing.
        if (window_.isEmpty())
            return -1;
    }
    return quint8(window_[offset - start_]);
}
