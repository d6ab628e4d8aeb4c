#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Copies into <folder> what its MoxelFilter .exe files load at run time, laid
# out as Qt looks for it beside the program: the Qt plugins (platforms/,
# imageformats/ with the TIFF and WebP plugins from the codec prefix, styles/),
# then every DLL the programs and those plugins import, and the DLLs those
# import in turn, taken from the codec prefix (libheif, libde265, dav1d,
# libwebp, libtiff, libjpeg-turbo), the SDK (Qt, OpenCV), the MinGW runtime
# and MinGW's zlib. What Windows itself provides stays out; a DLL that nothing
# here provides fails the deployment, and so only the DLLs the programs load
# are shipped, all of them.
#   scripts/windows/deploy.sh <sdk-prefix> <codec-prefix> <folder>
set -euo pipefail
shopt -s nullglob
sdk=$1
codecs=$2
folder=$3
gccRuntime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
# Where the DLLs come from, in this order, and where Windows's own are known by name.
providers=("$codecs/bin" "$sdk/qt/bin" "$sdk/opencv/bin" "$gccRuntime" /usr/x86_64-w64-mingw32/lib)
windowsOwn=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

mkdir -p "$folder"/{platforms,imageformats,styles}
cp -u "$sdk"/qt/plugins/platforms/{qwindows,qoffscreen}.dll "$folder/platforms/"
cp -u "$sdk"/qt/plugins/imageformats/*.dll "$codecs"/plugins/imageformats/{qtiff,qwebp}.dll "$folder/imageformats/"
cp -u "$sdk"/qt/plugins/styles/*.dll "$folder/styles/"

imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r'; }
# Every DLL at hand by its name in lower case (Windows matches names so), the
# first provider's where two have it.
declare -A available=() windows=()
for provider in "${providers[@]}"; do
  for dll in "$provider"/*.dll; do
    name=${dll##*/}
    [ -n "${available[${name,,}]:-}" ] || available[${name,,}]=$dll
  done
done
[ -d "$windowsOwn" ] || { echo "deploy: no $windowsOwn to tell Windows's own DLLs by (package wine64)" >&2; exit 1; }
for dll in "$windowsOwn"/*.dll; do
  name=${dll##*/}
  windows[${name,,}]=1
done

declare -A seen=()
pending=("$folder"/*.exe "$folder"/{platforms,imageformats,styles}/*.dll)
missing=()
while [ ${#pending[@]} -gt 0 ]; do
  binary=${pending[0]}
  pending=("${pending[@]:1}")
  for dll in $(imports "$binary"); do
    name=${dll,,}
    [ -z "${seen[$name]:-}" ] || continue
    seen[$name]=1
    if [ -n "${available[$name]:-}" ]; then
      cp -u "${available[$name]}" "$folder/"
      pending+=("$folder/$(basename "${available[$name]}")")
    # API sets (api-ms-win-*, ext-ms-*) are names Windows's loader resolves itself.
    elif [ -z "${windows[$name]:-}" ] && [[ $name != api-ms-win-* && $name != ext-ms-* ]]; then
      missing+=("$dll (for $(basename "$binary"))")
    fi
  done
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "deploy: nothing here provides ${missing[*]}" >&2
  exit 1
fi
