// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStringList>

// Qt's TIFF reader leaves libtiff's warnings and errors to libtiff, which
// writes them to the standard error: a TIFF whose colour map or rows could
// not be read was shown as if whole. From the first call on, they reach Qt's
// log instead (so the batch tool shows them beside their file), and those
// that mean the pixels are not all there are kept for the thread that read
// them. Once per process; any thread.
void hearTiffMessages();

// What libtiff said about lost data on this thread since the last call,
// each reason once, in order.
QStringList takeTiffDamage();
