// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QColorSpace>
#include <QImage>
#include <QSize>

// What a picture file says about its pixels besides their values: the colour
// space they are meant in (an ICC profile) and the resolution to print them
// at. The filter works on the stored values, so a result means its pixels in
// the same colour space as the photo: both travel from the opened picture to
// the saved one unchanged, and a colour-managed viewer then shows the cartoon
// in the photo's colours.
struct pictureTraits {
    QColorSpace colourSpace; // invalid when the file names none (taken as sRGB)
    QSize dotsPerMeter;      // invalid when the file names none

    // What `picture` carries. The readers give a picture whose file names
    // no resolution defaultDotsPerMeter, never the default Qt gives every
    // new image (the screen's, or 100 dpi without one, so that the window
    // and the batch tool would write different files).
    static pictureTraits of(const QImage& picture);

    // Sets the colour space and the resolution on `image`; a picture
    // without a resolution gets defaultDotsPerMeter.
    void stampOn(QImage& image) const;

    // Whether the pixels are to be converted for a screen taken as sRGB.
    bool needsScreenConversion() const;

    friend bool operator==(const pictureTraits&, const pictureTraits&) = default;
};

// 96 dots per inch in dots per metre, the resolution a picture that names
// none is saved with: what most viewers and Qt itself assume on a desktop.
constexpr int defaultDotsPerMeter = 3780;
