// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"

#include <QImage>
#include <QString>

// The result of a fresh filter that has only ever seen this picture with these
// values: what any sequence of changes must end in.
QImage fullPass(const QImage& picture, const filterParameters& parameters = {});

// Reads `input` as the window and the batch tool read it, filters it with
// the default values and writes the result to `output`; false with `reason`
// when nothing was written, `notice` (if given) saying what the file was
// written without.
bool filterAndSave(const QString& input, const QString& output, QString* reason, QString* notice = nullptr);
