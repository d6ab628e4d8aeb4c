// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The JPEG decoder of a build without libjpeg-turbo: it
// never gets ready, so every picture goes through Qt's reader.

#include "jpegDecoder.h"

struct jpegDecoder::state {};

jpegDecoder::jpegDecoder(QIODevice&) : state_(std::make_unique<state>()) {}

jpegDecoder::~jpegDecoder() = default;

bool jpegDecoder::isReady() const
{
    return false;
}

QSize jpegDecoder::storedSize() const
{
    return {};
}

QByteArray jpegDecoder::iccProfile() const
{
    return {};
}

QSize jpegDecoder::dotsPerMeter() const
{
    return {};
}

QSize jpegDecoder::turnedSize(QSize stored, QImageIOHandler::Transformations turn)
{
    return turn.testFlag(QImageIOHandler::TransformationRotate90) ? stored.transposed() : stored;
}

bool jpegDecoder::decode(cv::Mat&, QImageIOHandler::Transformations, const std::function<void(int, int)>&)
{
    return false;
}
