#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Whole-process speed of moxelfilter-batch on a folder of photos, against the
# cartoon filters of G'MIC and GEGL where they are installed, and the gain of
# --jobs 2 over --jobs 1. Every figure is the fastest of 3 runs (hyperfine
# when installed, else the shell's clock); the machine is shared, so read the
# ratios rather than the absolute times.
# Usage: bench/batch_compare.sh [BUILD_DIR]   (default: build)
# Needs ImageMagick to make the pictures; gmic, gegl and hyperfine are optional
# (apt-get install gmic gegl hyperfine) and are not project dependencies.
set -euo pipefail
cd "$(dirname "$0")/.."
batch=$(realpath "${1:-build}")/batch/moxelfilter-batch
[ -x "$batch" ] || { echo "no $batch: build the project first" >&2; exit 1; }
files=8
runs=3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Photo-like 3 MP pictures (2000 x 1500 JPEG): a cloudy colour field with
# blurred shapes and sensor-like noise, different in each file.
echo "making $files pictures of 2000x1500 in $work"
mkdir -p "$work/in"
for i in $(seq 1 "$files"); do
  convert -seed "$i" -size 2000x1500 plasma:fractal -blur 0x6 \
    -fill "rgb($((40 * i % 256)),120,$((255 - 30 * i % 256)))" -draw "circle $((200 * i)),700 $((200 * i + 260)),700" \
    -fill '#303030' -draw "rectangle 300,$((100 * i)) 900,$((100 * i + 380))" \
    -attenuate 0.4 +noise Gaussian -quality 92 "$work/in/photo$i.jpg"
done
inputs=("$work"/in/photo*.jpg)

# seconds NAME COMMAND: prints the fastest of $runs runs of COMMAND (a shell line).
seconds() {
  local name=$1 command=$2
  if command -v hyperfine >/dev/null; then
    hyperfine --style none --runs "$runs" --export-json "$work/$name.json" "$command" >/dev/null
    python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["min"])' "$work/$name.json"
  else
    local best="" start end
    for _ in $(seq "$runs"); do
      start=$(date +%s.%N)
      bash -c "$command" >/dev/null 2>&1
      end=$(date +%s.%N)
      best=$(awk -v a="$start" -v b="$end" -v best="$best" 'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
    done
    echo "$best"
  fi
}

declare -A time
report() {
  local name=$1 t=$2
  time[$name]=$t
  awk -v n="$name" -v t="$t" -v f="$files" 'BEGIN { printf "%-28s %7.2f s  %6.2f files/s\n", n, t, f / t }'
}

echo "timing, fastest of $runs runs, $files files each:"
report "moxelfilter-batch --jobs 1" "$(seconds jobs1 "$batch --overwrite --jobs 1 -o $work/out1 ${inputs[*]} 2>/dev/null")"
report "moxelfilter-batch --jobs 2" "$(seconds jobs2 "$batch --overwrite --jobs 2 -o $work/out2 ${inputs[*]} 2>/dev/null")"
for input in "${inputs[@]}"; do
  cmp -s "$work/out1/$(basename "${input%.*}").png" "$work/out2/$(basename "${input%.*}").png" \
    || { echo "--jobs 1 and --jobs 2 wrote different files" >&2; exit 1; }
done

# One process per file, as a script over a folder would run them; both tools
# use their own defaults for the cartoon look.
mkdir -p "$work/gmic" "$work/gegl"
if command -v gmic >/dev/null; then
  report "gmic -cartoon" "$(seconds gmic "for f in ${inputs[*]}; do gmic -v -1 \$f -cartoon 3,150,20,0.25,1.5,8 -o $work/gmic/\$(basename \$f .jpg).png; done")"
else
  echo "gmic: not installed, skipped"
fi
if command -v gegl >/dev/null; then
  report "gegl gegl:cartoon" "$(seconds gegl "for f in ${inputs[*]}; do gegl -i \$f -o $work/gegl/\$(basename \$f .jpg).png -- gegl:cartoon 2>/dev/null; done")"
else
  echo "gegl: not installed, skipped"
fi

echo
awk -v one="${time[moxelfilter-batch --jobs 1]}" -v two="${time[moxelfilter-batch --jobs 2]}" \
  'BEGIN { printf "speed-up of --jobs 2 over --jobs 1: %.2fx\n", one / two }'
for other in "gmic -cartoon" "gegl gegl:cartoon"; do
  [ -n "${time[$other]:-}" ] || continue
  awk -v o="$other" -v t="${time[$other]}" -v b="${time[moxelfilter-batch --jobs 2]}" \
    'BEGIN { printf "moxelfilter-batch (--jobs 2) is %.1fx as fast as %s\n", t / b, o }'
done
