// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"
#include "outputPlan.h"
#include "passControl.h"
#include "pictureFile.h"

#include <QString>

#include <optional>

// How each picture of a batch is filtered and written.
struct fileJobSettings {
    filterParameters parameters;
    existingOutput whenOutputExists = existingOutput::refuse; // at the moment of writing
    int maxMegapixels = defaultMaxMegapixels;
    std::optional<int> quality; // for JPEG; the format's own when not given
    bool strict = false;        // a damaged picture fails instead of being filtered
};

// What became of one picture.
struct fileOutcome {
    enum class kind {
        written,
        skipped, // --skip-existing, and the output appeared while the picture was filtered
        failed,
        stopped, // `control` asked to stop before the result was complete; nothing written
    };
    kind what = kind::failed;
    QString reason; // for `failed`
    QString damage; // for `written`: why the picture could be read only in part
    // For `written`: which of its file's pictures it was ("first of 3
    // pictures") and what the output was written without ("saved without its
    // colour profile: ..."), joined by "; ".
    QString note;
};

// Reads one picture as the window opens it, filters it and writes the result
// the way the window saves it. Everything it allocates is freed before it
// returns, so memory is bounded by the jobs running at once. A picture
// claiming more than the megapixel limit is refused before it is read, one
// larger than the output's format takes before it is filtered. A damaged
// picture (readPictureFile) is filtered as far as it could be read, unless
// `settings.strict` makes it fail.
// `control` may stop the filtering between bands and hears its progress;
// once the result is complete it is always written (or its temporary file
// removed), never cut short.
fileOutcome filterPicture(
    const QString& input, const QString& output, const fileJobSettings& settings, const passControl& control = {});

// The same with the window's output settings: why the file failed, or
// nothing when the output was written.
std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels = defaultMaxMegapixels, bool strict = false, QString* damage = nullptr);
