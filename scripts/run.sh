#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Installs what building and running needs (not the test tools), builds both
# programs and everything `cmake --install build` installs, and starts
# MoxelFilter with the arguments given: scripts/run.sh photo.jpg
# The arguments are read from the folder the script was started in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" --parallel "$(nproc)" --target installables
exec "$root/build/app/moxelfilter" "$@"
