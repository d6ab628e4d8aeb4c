// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>

// Gives `picture` a colour space whose ICC profile bytes are its own.
// Qt's readers may hand over a colour space that only points at the bytes
// of the file they hold (the WebP reader does when the profile lies 4-byte
// aligned in the file): those are freed with the reader, and the profile
// written later would be whatever then lies there. Called while the reader
// that read `picture` still lives. A picture without a profile is left as
// it is.
void ownColourProfile(QImage& picture);
