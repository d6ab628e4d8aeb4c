// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ownedProfile.h"

#include <QColorSpace>

void ownColourProfile(QImage& picture)
{
    const QByteArray borrowed = picture.colorSpace().iccProfile();
    if (borrowed.isEmpty())
        return;
    // Whether the bytes are borrowed cannot be asked; a copy costs a
    // profile's bytes, and a new parse of them.
    const QByteArray own(borrowed.constData(), borrowed.size());
    const QColorSpace space = QColorSpace::fromIccProfile(own);
    // Set through an invalid space: QImage keeps its colour space when
    // handed one that compares equal, and the borrowed one does.
    picture.setColorSpace(QColorSpace());
    picture.setColorSpace(space);
}
