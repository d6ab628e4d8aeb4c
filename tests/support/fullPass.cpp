// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fullPass.h"

#include "moxelFilter.h"
#include "pictureFile.h"
#include "pictureWriter.h"
#include "workingMemory.h"

#include <optional>

// Builds a new moxelFilter for each call, so nothing from an earlier picture can reach a result.
// One function works on an image in memory, the other goes from file to file.
QImage fullPass(const QImage& picture, const filterParameters& parameters)
{
    moxelFilter fresh(parameters);
    fresh.setImage(picture);
    return fresh.resultImage();
}

bool filterAndSave(const QString& input, const QString& output, QString* reason, QString* notice)
{
    workingPictureReading reading = readWorkingPicture(input, allocateSourceBuffer);
    if (reading.isNull()) {
        *reason = reading.problem;
        return false;
    }
    // An empty `source` means the reading carries a QImage; otherwise the source buffer goes in
    // with its width and traits.
    moxelFilter filter;
    if (reading.source.empty())
        filter.setImage(std::move(reading.picture));
    else
        filter.setSourceImage(std::move(reading.source), reading.width, filter.parameters(), {}, reading.traits);
    return writePicture(filter.resultImage(), output, reason, std::nullopt, {}, notice);
}
