// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "saveName.h"

// Qt's own Save dialog, GTK's and KDE's hand back the name as typed.
bool saveDialogAppendsChosenSuffix() { return false; }
