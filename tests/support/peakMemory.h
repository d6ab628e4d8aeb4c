// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The most memory this process has held at once, in kilobytes; -1 where the
// system cannot tell.
long peakResidentKilobytes();
