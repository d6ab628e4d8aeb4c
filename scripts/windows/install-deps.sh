#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# What the Windows leg needs besides the Linux build's packages: the MinGW-w64
# cross compilers and zlib, what the picture codecs are built with (Meson,
# NASM for dav1d's assembly, pkg-config, dpkg-source to unpack Debian's source
# packages with their patches), Wine to run the programs, Xvfb and xdotool
# for the real window, the encoders that make the test pictures, NSIS for the
# installer, icoutils to read the .exe's resources, and zip. Skips what is
# there; uses sudo when not run as root.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
  cmake ninja-build xz-utils qt6-base-dev-tools
  meson nasm pkg-config dpkg-dev
  wine wine64 xvfb xauth xdotool x11-utils imagemagick webp libheif-examples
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
# Another package manager may hold dpkg's lock for a while: wait for it.
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
