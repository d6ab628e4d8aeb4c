// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// A build without libpng's headers: PNGs are written by Qt's writer, which
// tells no progress.
#include "pngRowWriter.h"

bool canWritePngRows() { return false; }

bool writePngRows(const QImage&, QIODevice&, int, const std::function<void(double)>&, QString* errorString, QString*)
{
    if (errorString)
        *errorString = QStringLiteral("This build writes PNG files with Qt's writer only.");
    return false;
}
