#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Cross-builds for 64-bit Windows (MinGW-w64 GCC, posix threads) the picture
# codecs the Windows build reads with, from Debian 12's own source packages
# with Debian's patches applied, every version pinned below:
#   libde265 and dav1d (HEVC and AV1 decoding), libheif on top of both (HEIC
#   and AVIF; no encoders, no plugin loading, no examples), libwebp, libtiff
#   (zlib from libz-mingw-w64-dev; no optional codecs), libjpeg-turbo (the
#   libjpeg 6.2 API with the BGR output our JPEG decoder writes), libpng
#   (PNGs written row by row, so that a long save tells its progress), and Qt's
#   TIFF and WebP image-format plugins built against the SDK's Qt and the
#   libwebp and libtiff above (not the copies bundled in Qt's source, which
#   lack Debian's security fixes).
# All go into one prefix: bin/ (DLLs), lib/ (import libraries, CMake and
# pkg-config files), include/, plugins/imageformats/, and licenses/<library>/
# with each library's licence texts. Prints each library's build time on
# stderr and the prefix on stdout.
#   scripts/windows/build-codecs.sh <sdk-prefix> [prefix-dir]
# Without a prefix-dir: /var/cache/moxelfilter/windows-codecs-<key>, where the
# key hashes the pinned versions, this script, the toolchain files, the SDK
# and the compiler; a prefix with that key finished is reused as it is. When
# /var/cache is not writable, build-windows/windows-codecs-<key> in the clone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
sdk=$(cd "${1:?usage: $0 <sdk-prefix> [prefix-dir]}" && pwd)
jobs=${MOXEL_JOBS:-$(nproc)}

# Debian 12 source packages. The newest security updates of libde265, libheif,
# tiff and libpng1.6 were announced without their sources reaching the archive
# here: the updates before them are pinned.
sources=(
  libde265=1.0.11-1+deb12u2
  dav1d=1.0.0-2+deb12u1
  libheif=1.15.1-1+deb12u1
  libwebp=1.2.4-0.2+deb12u1
  tiff=4.5.0-6+deb12u4
  libjpeg-turbo=1:2.1.5-2
  libpng1.6=1.6.39-2+deb12u5
  qt6-imageformats=6.4.2-1
)
toolchain="$here/mingw-w64-x86_64-codecs.cmake"
say() { echo "$*" >&2; }

key=$( {
  printf '%s\n' "${sources[@]}"
  cat "$0" "$toolchain" "$here/mingw-w64-x86_64.cmake" "$sdk/BUILD-INFO" 2>/dev/null
  x86_64-w64-mingw32-gcc-posix --version | head -n1
} | sha256sum | cut -c1-16)

if [ $# -ge 2 ]; then
  prefix=$2
else
  prefix=/var/cache/moxelfilter/windows-codecs-$key
  if ! mkdir -p "$prefix" 2>/dev/null || [ ! -w "$prefix" ]; then
    prefix=$root/build-windows/windows-codecs-$key
  fi
fi
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
stamp="$prefix/.built"

# One build per prefix at a time; a second run waits and then reuses it.
exec 9>"$prefix.lock"
flock 9
if [ "$(cat "$stamp" 2>/dev/null)" = "$key" ]; then
  say "picture codecs: reused $prefix"
  echo "$prefix"
  exit 0
fi
# A prefix this script started (other versions, or a build cut short) is
# emptied and built again; a folder with other files in it is left alone.
mark="$prefix/.moxelfilter-codecs"
if [ -n "$(ls -A "$prefix")" ] && [ ! -f "$mark" ]; then
  say "$prefix holds files this script did not put there; give an empty or new folder"
  exit 1
fi
rm -rf "${prefix:?}"/* "$stamp"
touch "$mark"

"$here/install-deps.sh" >&2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
# apt-get source reads the deb-src entries: a copy of the archive's own entry.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
    $sudo tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  $sudo apt-get update >&2
elif ! grep -qx "Version: ${sources[0]#*=}" <<<"$(apt-cache showsrc "${sources[0]%%=*}" 2>/dev/null)"; then
  $sudo apt-get update >&2
fi

# The sources and the build folders; kept when a build fails, for its logs.
work=$(mktemp -d /var/tmp/moxelfilter-codecs.XXXXXX)
mkdir -p "$work/sources"
cd "$work/sources"
# As root, apt's download user could not write here; the files are checked
# against the signed source index all the same.
aptOptions=()
[ "$(id -u)" -eq 0 ] && aptOptions=(-o APT::Sandbox::User=root)
apt-get "${aptOptions[@]}" source --download-only "${sources[@]}" >"$work/download.log" 2>&1 ||
  { cat "$work/download.log" >&2; exit 1; }
# dpkg-source unpacks each with Debian's patches (the security fixes among them).
for dsc in *.dsc; do dpkg-source -x "$dsc" >>"$work/unpack.log" 2>&1; done
source_of() { find "$work/sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n1; }

# Found by CMake (libheif), Meson and Qt's configure alike: only what is built here.
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
unset PKG_CONFIG_SYSROOT_DIR

times=()
timed_library() { # name, command...: the command's output goes to <work>/<name>.log
  local name=$1 start=$SECONDS; shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    say "picture codecs: $name failed; the end of $work/$name.log:"
    tail -n 40 "$work/$name.log" >&2
    exit 1
  fi
  times+=("$name $((SECONDS - start)) s")
  say "picture codecs: $name built in $((SECONDS - start)) s"
}
cmake_library() { # source folder, build folder, options...
  local source=$1 build=$2; shift 2
  cmake -G Ninja -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMOXEL_WINDOWS_CODECS="$prefix" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON "$@" &&
    cmake --build "$build" --parallel "$jobs" && cmake --install "$build"
}
# The licence texts as each source tree carries them.
licences() { # library name, source folder
  local target="$prefix/licenses/$1" file found=0
  mkdir -p "$target"
  for file in "$2"/COPYING* "$2"/LICENSE* "$2"/PATENTS "$2"/README.ijg "$2"/LICENSES/*; do
    [ -f "$file" ] && cp "$file" "$target/" && found=1
  done
  [ "$found" -eq 1 ] || { say "no licence text found in $2"; exit 1; }
}

de265=$(source_of libde265)
timed_library libde265 cmake_library "$de265" "$work/build-libde265" \
  -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
licences libde265 "$de265"

dav1d=$(source_of dav1d)
cat >"$work/meson-cross.txt" <<EOF
[binaries]
c = 'x86_64-w64-mingw32-gcc-posix'
cpp = 'x86_64-w64-mingw32-g++-posix'
ar = 'x86_64-w64-mingw32-ar'
strip = 'x86_64-w64-mingw32-strip'
windres = 'x86_64-w64-mingw32-windres'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
meson_library() { # source folder, build folder, options...
  local source=$1 build=$2; shift 2
  meson setup "$build" "$source" --cross-file "$work/meson-cross.txt" --prefix "$prefix" \
    --libdir lib --buildtype release --default-library shared "$@" &&
    ninja -C "$build" -j "$jobs" && meson install -C "$build"
}
timed_library dav1d meson_library "$dav1d" "$work/build-dav1d" \
  -Denable_tools=false -Denable_tests=false -Denable_examples=false -Denable_asm=true
licences dav1d "$dav1d"

heif=$(source_of libheif)
timed_library libheif cmake_library "$heif" "$work/build-libheif" \
  -DWITH_EXAMPLES=OFF -DENABLE_PLUGIN_LOADING=OFF -DBUILD_TESTING=OFF \
  -DWITH_LIBDE265=ON -DWITH_LIBDE265_PLUGIN=OFF -DWITH_DAV1D=ON -DWITH_DAV1D_PLUGIN=OFF \
  -DWITH_X265=OFF -DWITH_AOM_ENCODER=OFF -DWITH_AOM_DECODER=OFF -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF
# libheif builds without a decoder it does not find: both must be in.
for decoder in libde265 Dav1d; do
  grep -q "^$decoder (.* decoder): found (built-in)" "$work/libheif.log" ||
    { say "libheif was configured without $decoder (see $work/libheif.log)"; exit 1; }
done
licences libheif "$heif"

webp=$(source_of libwebp)
timed_library libwebp cmake_library "$webp" "$work/build-libwebp" \
  -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
  -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF \
  -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF \
  -DWEBP_BUILD_LIBWEBPMUX=ON
licences libwebp "$webp"

tiff=$(source_of tiff)
timed_library libtiff cmake_library "$tiff" "$work/build-libtiff" \
  -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
  -Dzlib=ON -Dlibdeflate=OFF -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF \
  -Dwebp=OFF -Dzstd=OFF
licences libtiff "$tiff"

jpeg=$(source_of libjpeg-turbo)
timed_library libjpeg-turbo cmake_library "$jpeg" "$work/build-libjpeg-turbo" \
  -DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_TURBOJPEG=OFF -DWITH_JPEG7=OFF -DWITH_JPEG8=OFF \
  -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
licences libjpeg-turbo "$jpeg"

# Against MinGW's zlib, as libtiff; no tools, tests or static library.
png=$(source_of libpng1.6)
timed_library libpng cmake_library "$png" "$work/build-libpng" \
  -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF
licences libpng "$png"

# Qt's plugins: configured like our own build (Qt's toolchain file chain-loading
# the MinGW one). With the system libwebp, Qt's configure would stop on
# "Attempt to promote imported target Threads::Threads to global scope":
# the target is made global before Qt gets to it.
imageformats=$(source_of qt6-imageformats)
cat >"$work/threads-global.cmake" <<'EOF'
find_package(Threads REQUIRED)
set_property(TARGET Threads::Threads PROPERTY IMPORTED_GLOBAL TRUE)
EOF
qt_plugins() {
  cmake -G Ninja -S "$imageformats" -B "$work/build-qtimageformats" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$sdk/qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DMOXEL_WINDOWS_CODECS="$prefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_PROJECT_INCLUDE="$work/threads-global.cmake" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DINPUT_tiff=system -DINPUT_webp=system -DFEATURE_jasper=OFF -DFEATURE_mng=OFF &&
    cmake --build "$work/build-qtimageformats" --parallel "$jobs" --target QTiffPlugin QWebpPlugin &&
    mkdir -p "$prefix/plugins/imageformats" &&
    cp "$work"/build-qtimageformats/plugins/imageformats/{qtiff,qwebp}.dll "$prefix/plugins/imageformats/"
}
timed_library qt-imageformats qt_plugins
for library in libtiff libwebp; do
  grep -q "Using system $library \.* yes" "$work/qt-imageformats.log" ||
    { say "Qt's plugins would use the $library bundled in Qt's source (see $work/qt-imageformats.log)"; exit 1; }
done
licences qt6-imageformats "$imageformats"
# The plugins are shipped under the LGPL 3 (or the GPL 2 or 3); Qt's commercial
# terms, the documentation's GFDL and the exception for Qt's tools cover
# nothing shipped.
rm -f "$prefix"/licenses/qt6-imageformats/{LicenseRef-Qt-Commercial,GFDL-1.3-no-invariants-only,Qt-GPL-exception-1.0}.txt

# zlib1.dll is shipped from MinGW's package: its licence text goes with the others.
if [ -f /usr/share/doc/libz-mingw-w64/copyright ]; then
  mkdir -p "$prefix/licenses/zlib" && cp /usr/share/doc/libz-mingw-w64/copyright "$prefix/licenses/zlib/"
fi

printf '%s\n' "${sources[@]}" >"$prefix/VERSIONS"
echo "$key" >"$stamp"
say "picture codecs in $prefix ($(IFS=,; echo "${times[*]}" | sed 's/,/, /g'))"
rm -rf "$work"
echo "$prefix"
