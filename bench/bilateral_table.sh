#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the bilateral benchmarks once and prints, per kernel, its time as a
# ratio to cv::bilateralFilter's in the same run; then the full pass and the
# first pass after opening as ratios to our bilateral alone, and peak memory
# with a 12-MP picture open. Best read on a quiet machine.
#   bench/bilateral_table.sh [build-dir] [repetitions]
set -euo pipefail
build=${1:-build}
repetitions=${2:-3}
json=$(mktemp)
photo=$(mktemp --suffix=.png)
trap 'rm -f "$json" "$photo"' EXIT

"$build/bench/bench_bilateral" --benchmark_repetitions="$repetitions" \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null
"$build/bench/bench_memory" make "$photo" 4000 3000
memory=$("$build/bench/bench_memory" open "$photo")

python3 - "$json" "$memory" <<'PY'
import json, sys, collections
runs = json.load(open(sys.argv[1]))["benchmarks"]
best = {}
for run in runs:
    if run.get("run_type") == "aggregate":
        continue
    name = run["run_name"].removesuffix("/real_time")
    best[name] = min(best.get(name, float("inf")), run["real_time"])   # ms, fastest repetition

table = collections.OrderedDict()
kernels = []
for name, ms in best.items():
    parts = name.split("/")
    if parts[0] != "bilateral":
        continue
    kernel, setting, threads = parts[1], parts[2], parts[3].split(":")[1]
    table.setdefault((setting, threads), {})[kernel] = ms
    if kernel != "opencv" and kernel not in kernels:
        kernels.append(kernel)

print("Ratio of our bilateral filter's time to cv::bilateralFilter's (lower is faster), 12 MP, fastest of the repetitions")
print(f"| setting | threads | OpenCV ms | " + " | ".join(kernels) + " |")
print("|---|---|---|" + "---|" * len(kernels))
for (setting, threads), row in table.items():
    cells = [f"{row[k] / row['opencv']:.2f}" if k in row else "-" for k in kernels]
    print(f"| {setting} | {threads} | {row['opencv']:.0f} | " + " | ".join(cells) + " |")

fastest = kernels[-1]
alone = table[("d9_s30", "2")][fastest]
print(f"\nOur bilateral alone (d9 s30, 2 threads, {fastest}): {alone:.0f} ms")
print(f"full pass / our bilateral alone:                {best['pass/full'] / alone:.2f}  (target <= 1.1)")
print(f"first pass after setImage / our bilateral alone: {best['pass/firstAfterSetImage'] / alone:.2f}  (target <= 1.3)")
openCv = table[("d9_s30", "2")]["opencv"]
for name in sorted(n for n in best if n.startswith("pass/full")):
    print(f"{name} / cv::bilateralFilter (d9 s30, 2 threads): {best[name] / openCv:.2f}")
print("memory:", sys.argv[2])
PY
