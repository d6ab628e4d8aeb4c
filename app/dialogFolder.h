// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The folder the Open and Save dialogs start in: the folder of the picture
// last opened or saved while the program runs (`lastPictureFolder`), as long
// as it still exists; before that "images" below the working directory,
// when there is one, as a folder of sample pictures beside the program;
// else the user's Pictures folder, or the home folder where there is none.
// Always a folder that exists, so no dialog takes part of it for a file name.
QString dialogStartFolder(const QString& lastPictureFolder);
