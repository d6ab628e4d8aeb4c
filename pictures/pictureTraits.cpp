// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "pictureTraits.h"

// Carries colour space and resolution from one image to another, with dotsPerMeter left an invalid
// QSize unless both axes are positive.
pictureTraits pictureTraits::of(const QImage& picture)
{
    pictureTraits traits;
    traits.colourSpace = picture.colorSpace();
    const QSize given(picture.dotsPerMeterX(), picture.dotsPerMeterY());
    // One axis alone does not count: 3780 by 0 stays invalid, and stampOn then sets the default on
    // both.
    if (given.width() > 0 && given.height() > 0)
        traits.dotsPerMeter = given;
    return traits;
}

void pictureTraits::stampOn(QImage& image) const
{
    image.setColorSpace(colourSpace);
    image.setDotsPerMeterX(dotsPerMeter.isValid() ? dotsPerMeter.width() : defaultDotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter.isValid() ? dotsPerMeter.height() : defaultDotsPerMeter);
}

bool pictureTraits::needsScreenConversion() const
{
    return colourSpace.isValid() && colourSpace != QColorSpace(QColorSpace::SRgb);
}
