#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Copies into <folder> what a MoxelFilter .exe loads at run time: Qt's and
# OpenCV's DLLs, the MinGW runtime (C++ library, GCC support, winpthreads),
# zlib, and the Qt plugins it needs (platforms/, imageformats/, styles/),
# laid out as Qt looks for them beside the program.
#   scripts/windows/deploy.sh <sdk-prefix> <folder>
set -euo pipefail
sdk=$1
folder=$2
gccRuntime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")

cp -u "$sdk"/qt/bin/Qt6{Core,Gui,Widgets,Test}.dll "$sdk"/opencv/bin/*.dll "$folder/"
cp -u "$gccRuntime"/{libstdc++-6.dll,libgcc_s_seh-1.dll} \
  /usr/x86_64-w64-mingw32/lib/{libwinpthread-1.dll,zlib1.dll} "$folder/"
mkdir -p "$folder"/{platforms,imageformats,styles}
cp -u "$sdk"/qt/plugins/platforms/{qwindows,qoffscreen}.dll "$folder/platforms/"
cp -u "$sdk"/qt/plugins/imageformats/*.dll "$folder/imageformats/"
cp -u "$sdk"/qt/plugins/styles/*.dll "$folder/styles/"
