#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What the Windows leg needs besides the Linux build's packages: the MinGW-w64
# cross compilers and zlib, Wine to run the programs, Xvfb and xdotool for the
# real window, NSIS for the installer, icoutils to read the .exe's resources,
# and zip. Skips what is there; uses sudo when not run as root.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  cmake ninja-build xz-utils qt6-base-dev-tools
  wine wine64 xvfb xauth xdotool x11-utils imagemagick
  nsis icoutils zip unzip
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing for the Windows leg: ${missing[*]}"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
