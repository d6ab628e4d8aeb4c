#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the filter benchmarks once and prints the figures that matter as
# ratios within that run, plus peak memory with a 12-MP picture open.
#   bench/filter_summary.sh [build-dir]
set -euo pipefail
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
json=$(mktemp)
photo=$(mktemp --suffix=.png)
trap 'rm -f "$json" "$photo"' EXIT

"$build/bench/bench_filter" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
"$build/bench/bench_memory" make "$photo" 4000 3000
memory=$("$build/bench/bench_memory" open "$photo")

python3 "$here/filter_summary.py" "$json" "$memory"
