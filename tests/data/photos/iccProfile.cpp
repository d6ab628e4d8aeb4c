// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: CC0-1.0

// Writes Qt's Display P3 ICC profile, for make-fixtures.sh.
#include <QColorSpace>
#include <QFile>

int main(int, char** argv)
{
    QFile out(QString::fromLocal8Bit(argv[1]));
    return out.open(QIODevice::WriteOnly) && out.write(QColorSpace(QColorSpace::DisplayP3).iccProfile()) > 0 ? 0 : 1;
}
