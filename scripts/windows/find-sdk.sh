#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Prints the prefix of a Windows SDK (qt/ and opencv/ inside) to build with:
#  1. the prebuilt tarball in ../shared/windows-sdk/ beside the clone, unpacked
#     into <unpack-dir> (default build-windows-sdk in the clone);
#  2. the SDK that scripts/windows/build-sdk.sh left in /var/cache/moxelfilter/windows-sdk.
# When there is none, prints why on stderr and exits 3.
#   scripts/windows/find-sdk.sh [unpack-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
unpack=${1:-$root/build-windows-sdk}
shared="$root/../shared/windows-sdk"
cache=/var/cache/moxelfilter/windows-sdk

laidOut() { [ -d "$1/qt/lib/cmake/Qt6" ] && [ -d "$1/opencv/lib/cmake/opencv4" ]; }

tarball=$(find "$shared" -maxdepth 1 -name '*.tar.xz' 2>/dev/null | sort | tail -1)
if [ -n "$tarball" ]; then
  stamp="$unpack/.unpacked-from"
  if ! laidOut "$unpack" || [ "$(cat "$stamp" 2>/dev/null)" != "$tarball $(stat -c %Y "$tarball")" ]; then
    rm -rf "$unpack" && mkdir -p "$unpack"
    start=$SECONDS
    tar -C "$unpack" -xJf "$tarball"
    echo "$tarball $(stat -c %Y "$tarball")" > "$stamp"
    echo "Windows SDK unpacked from $tarball in $((SECONDS - start)) s" >&2
  fi
  laidOut "$unpack" || { echo "no qt/ and opencv/ in $tarball" >&2; exit 3; }
  echo "$unpack"
elif laidOut "$cache"; then
  echo "$cache"
else
  echo "no Windows SDK: neither $shared/*.tar.xz nor $cache (scripts/windows/build-sdk.sh makes it, in more than an hour)" >&2
  exit 3
fi
