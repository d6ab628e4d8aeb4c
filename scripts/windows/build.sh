#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-builds both programs and the tests for 64-bit Windows, warnings as
# errors, against the SDK (Qt, OpenCV) and the picture codecs that
# build-codecs.sh made (libheif, libjpeg-turbo, Qt's TIFF and WebP plugins),
# and puts beside them the DLLs and Qt plugins they load, so that each .exe
# in the build folder runs as it is (under Wine or on Windows).
#   scripts/windows/build.sh <sdk-prefix> <codec-prefix> [build-dir] [cmake options...]
#   (build-dir default: build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sdk=$(cd "$1" && pwd)
codecs=$(cd "$2" && pwd)
build=${3:-$root/build-windows}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

# What CMake found in another codec prefix (other versions) must not stay in
# its cache: a new prefix starts the configuration afresh.
if [ -f "$build/CMakeCache.txt" ] &&
  [ "$(sed -n 's/^MOXEL_WINDOWS_CODECS:[A-Z]*=//p' "$build/CMakeCache.txt")" != "$codecs" ]; then
  rm "$build/CMakeCache.txt"
fi
# Qt's toolchain file chain-loads ours, which adds the codecs' prefix to the
# places CMake looks in (find_package(libheif CONFIG), find_package(JPEG)).
cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMOXEL_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE="$sdk/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
  -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64-codecs.cmake" \
  -DMOXEL_WINDOWS_CODECS="$codecs" \
  -DOpenCV_DIR="$sdk/opencv/lib/cmake/opencv4" -DMOXEL_BUILD_BENCH=ON "${launcher[@]}" "${@:4}" >/dev/null
cmake --build "$build" --parallel "${MOXEL_JOBS:-$(nproc)}"

# Every folder with programs gets the runtime beside them; not the Wine
# prefix and the package the tests leave in the build folder.
find "$build" -name '*.exe' -not -path '*/CMakeFiles/*' -not -path "$build/wine-prefix/*" \
  -not -path "$build/package/*" -not -path "$build/installed/*" -printf '%h\n' | sort -u |
  while read -r folder; do "$root/scripts/windows/deploy.sh" "$sdk" "$codecs" "$folder"; done
