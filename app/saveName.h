// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "pictureFormats.h"

#include <QDir>
#include <QString>

// The name the Save dialog offers for the picture read from `pictureFile`:
// its name without its last suffix, then "-cartoon.png" ("holiday.2024
// beach-cartoon.png" for "holiday.2024 beach.jpg"), so that accepting it
// writes a PNG beside the photo without replacing it. A name that is only a
// suffix (".hidden") is kept whole; with no file at all it is
// "cartoon.png". The file name only, without a folder.
QString proposedSaveName(const QString& pictureFile);

// `proposed` (a file name) when no file of that name is in `folder`, else
// the first of "<name>-2.<suffix>", "<name>-3.<suffix>", ... that is not
// there: a second Save of the same picture never offers to replace the first.
QString freeSaveName(const QDir& folder, const QString& proposed);

// What to write for the name a Save dialog handed back, given the type chosen
// in its list (`chosen`):
// - a name whose suffix is one we write (.png, .jpg, .jpeg, .bmp, in any
//   letter case) stays as it is, whatever type the list showed: the suffix
//   says the format;
// - a bare name ("cartoon", "cartoon.") gets the chosen type's suffix;
// - any other suffix stays, and the writer refuses it with its reason.
// `dialogAppendsChosenSuffix`: the dialog itself may add the chosen type's
// suffix to a typed suffix it does not take for a file type (Windows' native
// dialog, given a default suffix; under Wine "photo.jpg" came back as
// "photo.jpg.png"). Then a name ending in the chosen type's suffix after
// one of our other suffixes is taken back to what was typed; typing
// "photo.jpg.png" there gives a JPEG too, as nothing the dialog hands back
// tells the two apart.
QString nameToWrite(const QString& returned, const writableFormat& chosen, bool dialogAppendsChosenSuffix);

// Whether this system's Save dialog adds the chosen type's suffix to a typed
// name as nameToWrite() describes (one file per platform).
bool saveDialogAppendsChosenSuffix();
