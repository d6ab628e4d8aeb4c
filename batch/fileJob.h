#pragma once

#include "filterParameters.h"
#include "pictureFile.h"

#include <QString>

#include <optional>

// Reads one picture as the window opens it, filters it with `parameters` and
// writes the result the way the window saves it. Everything it allocates is
// freed before it returns, so memory is bounded by the jobs running at once.
// A picture claiming more than `maxMegapixels` is refused before it is read.
// Returns why the file failed, or nothing when the output was written.
std::optional<QString> filterFile(const QString& input, const QString& output, const filterParameters& parameters,
    bool overwrite, int maxMegapixels = defaultMaxMegapixels);
