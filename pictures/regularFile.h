// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFile>
#include <QString>

#include <memory>

// Opens `fileName` for reading only if it is a regular file (links to one are
// followed), deciding on the opened file itself: a name checked first and
// opened afterwards can be swapped in between for a named pipe, whose open
// and read would then wait for a writer forever. Never blocks. Nothing, with
// `reason` (if given) saying why in one sentence, when the file cannot be
// opened or is something else: a pipe, a socket, a device, a folder.
std::unique_ptr<QFile> openRegularFile(const QString& fileName, QString* reason = nullptr);

// What the file at `fileName`, neither a regular file nor a folder, is, in
// one sentence ("It is a named pipe, not a picture file."). Only looks.
QString specialFileReason(const QString& fileName);
