// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "argumentWildcards.h"

// The shell has already expanded the wildcards; a `*` left here is part of a name.
QStringList expandArgumentWildcards(const QStringList& files)
{
    return files;
}
