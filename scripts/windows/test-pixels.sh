#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The same pixels on Windows as on Linux: the test pictures filtered with each
# bilateral kernel forced (every kernel the CPU runs: scalar, AVX2, AVX-512...)
# by the Windows build under Wine, and by the Linux build, must give
# byte-identical BMP files; so must both batch tools. The pictures come in
# every format the codecs shipped for Windows read (WebP, 8- and 16-bit TIFF,
# HEIC and AVIF, JPEG), made here with Debian's encoders.
# Needs a Wine session (wine-session.sh) when sourced, or starts one.
#   scripts/windows/test-pixels.sh <linux-build> <windows-build> [work-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
work=${3:-$windows/pixels}
source "$root/scripts/windows/wine-session.sh"
wine_session_needed && wine_session "$windows/wine-prefix"

rm -rf "$work" && mkdir -p "$work/pictures"
"$linux/tests/kernel-pictures" make "$work/pictures"
cp "$root/tests/data/cmyk-16x8.jpg" "$work/pictures/"
"$root/scripts/windows/make-format-pictures.sh" "$work/pictures/photo-97x61.png" "$work/pictures"
pictures=("$work"/pictures/*)
windowsPictures=()
for picture in "${pictures[@]}"; do windowsPictures+=("$(windows_path "$picture")"); done

failed=0
compare() { # what, linux folder, windows folder
  if diff -r "$2" "$3" >/dev/null && [ -n "$(ls "$2")" ]; then
    echo "PASS same pixels: $1 ($(ls "$2" | wc -l) files)"
  else
    echo "FAIL pixels differ: $1"; diff -r "$2" "$3" | head -n 5; failed=1
  fi
}

for kernel in $("$linux/tests/kernel-pictures" kernels); do
  "$linux/tests/kernel-pictures" filter "$kernel" "$work/linux/$kernel" "${pictures[@]}" >/dev/null
  status=0
  run_windows 600 "$windows/tests/kernel-pictures.exe" filter "$kernel" "$(windows_path "$work")\\windows\\$kernel" \
    "${windowsPictures[@]}" >"$work/$kernel.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "FAIL kernel $kernel on Windows (exit $status):"; cat "$work/$kernel.log"; failed=1; continue
  fi
  compare "kernel $kernel" "$work/linux/$kernel" "$work/windows/$kernel"
done

"$linux/batch/moxelfilter-batch" --format bmp -o "$work/linux/batch" "${pictures[@]}" 2>/dev/null
# Several jobs, so that job threads start and end as in any real run.
run_windows 600 "$windows/batch/moxelfilter-batch.exe" --jobs 2 --format bmp -o "$(windows_path "$work")\\windows\\batch" \
  "${windowsPictures[@]}" >"$work/batch.log" 2>&1 || { echo "FAIL batch tool on Windows:"; cat "$work/batch.log"; failed=1; }
compare "batch tool" "$work/linux/batch" "$work/windows/batch"
exit "$failed"
