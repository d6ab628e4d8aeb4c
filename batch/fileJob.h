#pragma once

#include "filterParameters.h"
#include "pictureFile.h"

#include <QString>

#include <optional>

// Reads one picture as the window opens it, filters it with `parameters` and
// writes the result the way the window saves it. Everything it allocates is
// freed before it returns, so memory is bounded by the jobs running at once.
// A picture larger than `maxMegapixels` is refused before its pixels are
// read, one larger than the output's format takes before it is filtered.
// A damaged picture (readPictureFile) is filtered as far as it could be read
// and its reason put in `damage`, if given; with `strict` it fails instead.
// Returns why the file failed, or nothing when the output was written.
std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels = defaultMaxMegapixels, bool strict = false, QString* damage = nullptr);
