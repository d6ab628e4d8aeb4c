// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fullPass.h"

#include "moxelFilter.h"

QImage fullPass(const QImage& picture, const filterParameters& parameters)
{
    moxelFilter fresh(parameters);
    fresh.setImage(picture);
    return fresh.resultImage();
}
