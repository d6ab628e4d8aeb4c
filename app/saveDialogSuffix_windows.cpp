// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "saveName.h"

// Qt gives Windows' native Save dialog a default extension (the first
// suffix of the chosen type, so that changing the type changes the name
// shown), which the dialog may append to a typed name whose suffix it does
// not take for a file type.
bool saveDialogAppendsChosenSuffix() { return true; }
