#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Wall time and peak resident memory of moxelfilter-batch over one set of
# pictures with 1, 2 and 4 jobs: what the default --jobs is chosen from.
#
#   bench/batch_jobs.sh BUILD_DIR [COUNT WIDTH HEIGHT [RUNS]]
#
# Makes COUNT synthetic photos of WIDTH x HEIGHT as JPEG (with bench_memory),
# runs each job count RUNS times (default 2) and prints the fastest run.
set -euo pipefail

build=$(realpath "${1:?"usage: $0 BUILD_DIR [COUNT WIDTH HEIGHT [RUNS]]"}")
count=${2:-8} width=${3:-4000} height=${4:-3000} runs=${5:-2}
batch="$build/batch/moxelfilter-batch"
maker="$build/bench/bench_memory"
[ -x "$batch" ] && [ -x "$maker" ] || { echo "build moxelfilter-batch and bench_memory (-DMOXEL_BUILD_BENCH=ON) first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq "$count"); do
  "$maker" make "$work/in/photo$i.jpg" "$width" "$height"
done

echo "$count pictures of ${width} x ${height}, $(nproc) cores; fastest of $runs runs"
printf '%-6s %10s %10s %14s %10s\n' jobs seconds 'x 1 job' 'CPU seconds' 'peak MB'
base=""
for jobs in 1 2 4; do
  best="" cpu="" peak=0
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    read -r seconds user system kilobytes < <(/usr/bin/time -f '%e %U %S %M' "$batch" --jobs "$jobs" -o "$work/out" "$work"/in/*.jpg 2>&1 >/dev/null | tail -n1)
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$seconds cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')
    fi
    [ "$kilobytes" -gt "$peak" ] && peak=$kilobytes
  done
  [ -n "$base" ] || base=$best
  printf '%-6s %10s %10s %14s %10s\n' "$jobs" "$best" "$(awk -v a="$best" -v b="$base" 'BEGIN { printf "%.2f", a / b }')" "$cpu" "$((peak / 1024))"
done
