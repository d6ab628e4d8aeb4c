// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QByteArray>
#include <QIODevice>

// Small readers of the numbers and bytes in picture files' headers, shared by
// the formats' rules (pictureFormat.h).

// The unsigned number of `length` bytes (at most 4) at `at`, least or most
// significant byte first.
quint32 littleEndian(const QByteArray& bytes, qsizetype at, int length);
quint32 bigEndian(const QByteArray& bytes, qsizetype at, int length);

// A side read from a header as a picture's side: its magnitude, at most
// the largest int.
int asSide(qint64 side);

// Exactly `length` bytes at `offset`; shorter when the file ends first.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length);

// The bytes of a long run of small blocks, read a window at a time: a GIF
// may hold millions of one-byte blocks, and one read per block would take
// seconds where the decoder itself takes a fraction of one.
class bufferedBytes {
public:
    explicit bufferedBytes(QIODevice& device) : device_(device) {}

    // The byte at `offset`; -1 past the end of the file.
    int at(qint64 offset);

private:
    static constexpr qint64 windowBytes = 1 << 16;
    QIODevice& device_;
    QByteArray window_;
    qint64 start_ = 0;
};
