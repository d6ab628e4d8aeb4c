// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "saveName.h"

// Qt's native Save dialog hands Windows a default extension (the first
// suffix of the chosen type, so that changing the type changes the name
// shown), and Windows appends it to a typed name whose suffix it does not
// take as a file type.
bool saveDialogAppendsChosenSuffix() { return true; }
