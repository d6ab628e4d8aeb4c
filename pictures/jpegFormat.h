// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pictureFile.h"

#include <QImageReader>
#include <QIODevice>

#include <functional>
#include <optional>

class decoderMessages;

// Decodes the JPEG on `file` with our own decoder (jpegDecoder.h) into a
// new working buffer, turned as `reader` (Qt's, which has read the header)
// would turn it, with the damage Qt's route would report. Nothing when the
// decoder cannot (no libjpeg-turbo in this build, or a file libjpeg gives
// up on): Qt's reader then reads it as it reads every other picture.
// `readerSpoilt` tells whether the decoder read the file beyond what `reader`
// expects: it must then start afresh.
std::optional<workingPictureReading> decodeJpegIntoBuffer(QIODevice& file, QImageReader& reader, int maxMegapixels,
                                                          const decoderMessages& messages,
                                                          const sourceBufferMaker& makeBuffer,
                                                          const std::function<void(double)>& progress,
                                                          const rowsArrived& arrived,
                                                          const std::function<bool()>& stopRequested,
                                                          bool* readerSpoilt);
