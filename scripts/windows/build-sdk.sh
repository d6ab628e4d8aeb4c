#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Builds the Windows SDK the cross-build needs, from Debian 12's own source
# packages: Qt 6.4.2 (qtbase: Core, Gui, Widgets, Test, Concurrent, the
# Windows and offscreen platform plugins, image formats, styles) and OpenCV
# 4.6 (core, imgproc), both with MinGW-w64, into one prefix
#   <prefix>/qt, <prefix>/opencv, <prefix>/mingw-w64-x86_64.cmake, <prefix>/BUILD-INFO
# and packs that prefix as one .tar.xz beside it. Takes more than an hour on
# two cores, so it runs once per machine, never in CI.
#   scripts/windows/build-sdk.sh [prefix]    (default /var/cache/moxelfilter/windows-sdk)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=${1:-/var/cache/moxelfilter/windows-sdk}
work=${MOXEL_SDK_WORK:-$(mktemp -d /var/tmp/moxelfilter-sdk.XXXXXX)}
jobs=${MOXEL_SDK_JOBS:-$(nproc)}
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

"$here/install-deps.sh"
# Source packages come from the same archive as the binary ones.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends dpkg-dev perl python3

mkdir -p "$prefix" "$work"
cp "$here/mingw-w64-x86_64.cmake" "$prefix/"
toolchain="$prefix/mingw-w64-x86_64.cmake"
cd "$work"
apt-get source --download-only qt6-base opencv
tar -xf qt6-base_*.orig.tar.xz
tar -xf opencv_*.orig.tar.xz
qtSource=$(find . -maxdepth 1 -type d -name 'qtbase-everywhere-src-*' | head -1)
opencvSource=$(find . -maxdepth 1 -type d -name 'opencv-4*' | head -1)

# Qt: Debian's own Qt 6.4.2 tools as the host tools; every third-party
# library from Qt's bundled copies; no tablet support, since Debian's tarball
# leaves out the wintab header the Windows platform plugin would need.
cmake -G Ninja -S "$qtSource" -B build-qt \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix/qt" -DQT_HOST_PATH=/usr \
  -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DBUILD_SHARED_LIBS=ON \
  -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_network=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_concurrent=ON -DFEATURE_xml=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_icu=OFF -DFEATURE_zstd=OFF \
  -DFEATURE_testlib=ON -DFEATURE_tabletevent=OFF > qt-configure.log 2>&1
cmake --build build-qt --parallel "$jobs"
cmake --install build-qt

# OpenCV: core and imgproc only. Debian's tarball has no 3rdparty/, so every
# codec and I/O backend is switched off by name; zlib comes from
# libz-mingw-w64-dev; the thread pool runs on winpthreads (otherwise
# cv::parallel_for_ would use one thread).
cmake -G Ninja -S "$opencvSource" -B build-opencv -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix/opencv" -DBUILD_LIST=core,imgproc \
  -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DBUILD_opencv_apps=OFF -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF \
  -DWITH_LAPACK=OFF -DWITH_OPENEXR=OFF -DWITH_TBB=OFF -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF \
  -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF \
  -DWITH_QUIRC=OFF -DWITH_FFMPEG=OFF -DWITH_MSMF=OFF -DWITH_DSHOW=OFF -DWITH_OBSENSOR=OFF \
  -DWITH_GSTREAMER=OFF -DWITH_1394=OFF \
  -DHAVE_PTHREAD=1 -DWITH_PTHREADS_PF=ON -DCMAKE_SHARED_LINKER_FLAGS=-pthread \
  -DBUILD_ZLIB=OFF -DOPENCV_GENERATE_PKGCONFIG=OFF -DCV_TRACE=OFF > opencv-configure.log 2>&1
grep -q 'Parallel framework: *pthreads' opencv-configure.log ||
  { echo "OpenCV would filter on one thread: no pthreads framework (see $work/opencv-configure.log)" >&2; exit 1; }
cmake --build build-opencv --parallel "$jobs"
cmake --install build-opencv

{
  echo "MoxelFilter Windows SDK: Qt $(basename "$qtSource" | sed 's/.*-src-//') (qtbase) and OpenCV $(basename "$opencvSource" | sed 's/opencv-//') (core, imgproc),"
  echo "cross-built with MinGW-w64 GCC (posix threads) from Debian's source packages on $(date -u +%F)."
  echo "Layout: qt/, opencv/, mingw-w64-x86_64.cmake (the toolchain file both were built with)."
  echo "Use: scripts/windows/build.sh finds it; see README.md, section Windows."
} > "$prefix/BUILD-INFO"
tar -C "$prefix" -cJf "$prefix/../moxelfilter-windows-sdk.tar.xz" qt opencv mingw-w64-x86_64.cmake BUILD-INFO
echo "Windows SDK in $prefix, packed as $(cd "$prefix/.." && pwd)/moxelfilter-windows-sdk.tar.xz"
rm -rf "$work"
