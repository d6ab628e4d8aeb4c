// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "standardInput.h"

#include <QFile>

#include <cstdio>

std::unique_ptr<QIODevice> openStandardInput()
{
    auto input = std::make_unique<QFile>();
    if (!input->open(stdin, QIODevice::ReadOnly))
        return nullptr;
    return input;
}
