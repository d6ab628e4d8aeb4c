#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Packs the Windows build for users: a portable zip and an NSIS installer
# (MoxelFilter-<version>-setup.exe), both with the two programs, exactly
# the DLLs and Qt plugins they load, and in licenses/ the licence texts of
# the picture codecs shipped with them. Prints the paths of both.
#   scripts/windows/package.sh <sdk-prefix> <codec-prefix> [build-dir]    (default build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sdk=$(cd "$1" && pwd)
codecs=$(cd "$2" && pwd)
build=$(cd "${3:-$root/build-windows}" && pwd)
version=$(sed -n 's/^project(MoxelFilter VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
out="$build/package"
stage="$out/MoxelFilter-$version"

rm -rf "$out" && mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/moxelfilter.exe" "$build/app/moxelfilter.exe"
x86_64-w64-mingw32-strip -o "$stage/moxelfilter-batch.exe" "$build/batch/moxelfilter-batch.exe"
"$root/scripts/windows/deploy.sh" "$sdk" "$codecs" "$stage"
# What only the tests load.
rm -f "$stage/platforms/qoffscreen.dll"
# The README for Windows users, with the line ends Notepad expects.
sed 's/$/\r/' "$root/resources/windows/README.txt" > "$stage/README.txt"
# The program's own licence, which the installer shows before anything is installed.
sed 's/$/\r/' "$root/LICENSE" > "$stage/LICENSE.txt"
cp -r "$codecs/licenses" "$stage/licenses"

(cd "$out" && zip -qr9 "MoxelFilter-$version-windows-x64.zip" "MoxelFilter-$version")

# The uninstaller removes what was installed, file by file, then the folders
# left empty, deepest first.
cp "$root/resources/moxelfilter.ico" "$out/"
{
  (cd "$stage" && find . -type f | sed 's|^\./||; s|/|\\|g') | while read -r file; do echo "  Delete \"\$INSTDIR\\$file\""; done
  (cd "$stage" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g') | while read -r folder; do echo "  RMDir \"\$INSTDIR\\$folder\""; done
} > "$out/uninstall-files.nsh"
sizeKb=$(du -sk "$stage" | cut -f1)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DSIZE_KB="$sizeKb" \
  -DOUTFILE="$out/MoxelFilter-$version-setup.exe" "$root/scripts/windows/installer.nsi"
chmod +x "$out/MoxelFilter-$version-setup.exe"
echo "$out/MoxelFilter-$version-windows-x64.zip"
echo "$out/MoxelFilter-$version-setup.exe"
