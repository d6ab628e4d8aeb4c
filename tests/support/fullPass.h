// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filterParameters.h"

#include <QImage>

// The result of a fresh filter that has only ever seen this picture with these
// values: what any sequence of changes must end in.
QImage fullPass(const QImage& picture, const filterParameters& parameters = {});
