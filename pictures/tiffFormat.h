// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Qt's TIFF reader leaves libtiff's warnings and errors to libtiff, which
// writes them to the standard error: a TIFF whose strips or colour map could
// not be read was shown as if whole. From the first call on, they reach Qt's
// log instead, in our words (so the batch tool shows them beside their
// file), and those that mean pixels were lost are damage of the picture
// being read on the calling thread (decoderMessages). Once per process;
// any thread.
void hearTiffMessages();
