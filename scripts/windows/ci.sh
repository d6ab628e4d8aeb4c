#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The Windows leg of CI, run after the Linux one (which leaves its release
# build in build/): cross-builds the picture codecs (or reuses them from the
# cache), cross-builds for Windows with warnings as errors, checks
# the icon resource, runs the QtTest suites under Wine, compares pixels with
# the Linux build kernel by kernel, packs the zip and the installer and tests
# the installer (install, batch tool, real window, uninstall). Prints how
# long each step and the whole leg took, and an Open and a full pass timed
# against Linux.
#   scripts/windows/ci.sh [linux-build]    (default build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
linux=$(cd "${1:-build}" && pwd)
windows="$root/build-windows"
legStart=$SECONDS
timed() { # what, command...: its exit code passed on
  local start=$SECONDS what=$1 code=0; shift
  "$@" || code=$?
  # On stderr, so that a step's own output can be taken from stdout.
  echo "== $what: $((SECONDS - start)) s" >&2
  return "$code"
}

scripts/windows/install-deps.sh
reason=$(mktemp)
if ! sdk=$(scripts/windows/find-sdk.sh 2>"$reason"); then
  echo "Windows leg skipped: $(tail -n1 "$reason")"
  rm -f "$reason"
  exit 0
fi
cat "$reason" && rm -f "$reason"

codecs=$(timed "picture codecs" scripts/windows/build-codecs.sh "$sdk")
timed "cross-build" scripts/windows/build.sh "$sdk" "$codecs" "$windows"

# The window's icon: resource IDI_ICON1 with 16, 32, 48 and 256 px images,
# so that Windows picks a sharp one at every display scaling.
icons=$(mktemp -d)
wrestool -x --type=group_icon --name=IDI_ICON1 -o "$icons" "$windows/app/moxelfilter.exe"
sizes=$(icotool -l "$icons"/*.ico 2>/dev/null | sed -n 's/.*--width=\([0-9]*\) --height=\([0-9]*\).*/\1x\2/p' | sort -un | tr '\n' ' ')
rm -rf "$icons"
for size in 16x16 32x32 48x48 256x256; do
  [[ " $sizes" == *" $size "* ]] ||
    { echo "FAIL moxelfilter.exe has no icon IDI_ICON1 with a $size image (found: ${sizes:-none})"; exit 1; }
done
echo "PASS moxelfilter.exe carries IDI_ICON1: $sizes"

source scripts/windows/wine-session.sh
timed "Wine start" wine_session "$windows/wine-prefix"
status=0
timed "QtTest suites under Wine" scripts/windows/test.sh "$windows" || status=1
timed "same pixels as Linux" scripts/windows/test-pixels.sh "$linux" "$windows" || status=1
timed "packaging" scripts/windows/package.sh "$sdk" "$codecs" "$windows"
setup=$(ls "$windows"/package/MoxelFilter-*-setup.exe)
echo "installer: $(basename "$setup"), $(du -k "$setup" | cut -f1) KB; zip: $(du -k "$windows"/package/*.zip | cut -f1) KB"
timed "installer under Wine" scripts/windows/test-installer.sh "$setup" "$linux" "$windows" || status=1

# Figures only, never a failure: the machines are shared and noisy.
MOXEL_WINDOWS_SDK="$sdk" MOXEL_WINDOWS_CODECS="$codecs" timed "Open and full pass, Windows under Wine against Linux" \
  scripts/windows/bench.sh "$linux" "$windows" || echo "(the benchmark did not run)"

echo "Windows leg: $((SECONDS - legStart)) s, $([ "$status" -eq 0 ] && echo passed || echo FAILED)"
exit "$status"
