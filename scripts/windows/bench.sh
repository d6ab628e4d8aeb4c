#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# An Open of a 12-MP JPEG (decoding and first pass, after another picture
# of its size) and a full pass on it, in the Windows build under Wine against
# the Linux build on the same machine, taken in turns so that both see the
# same load; prints the fastest of each and their ratios (target: within 1.15).
# Then a 48-MP PNG saved under Wine as the window does against libpng alone
# at the same zlib level (target: within 1.2), and each bilateral kernel
# against cv::bilateralFilter on one thread (3 MP), under Wine and on Linux.
#   scripts/windows/bench.sh <linux-build> <windows-build> [rounds]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
rounds=${3:-3}
source "$root/scripts/windows/wine-session.sh"
# The program needs no display; a prefix of its own keeps the test session apart.
if wine_session_needed; then
  export WINEPREFIX="$windows/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fi
"$root/scripts/windows/deploy.sh" "${MOXEL_WINDOWS_SDK:?set MOXEL_WINDOWS_SDK to the SDK prefix}" \
  "${MOXEL_WINDOWS_CODECS:?set MOXEL_WINDOWS_CODECS to the codec prefix (build-codecs.sh prints it)}" "$windows/bench"

best() { python3 -c "print(min($1, $2))"; }
linuxOpen=1e300 linuxPass=1e300 windowsOpen=1e300 windowsPass=1e300
for ((round = 0; round < rounds; ++round)); do
  read -r lo lp < <("$linux/bench/bench_full_pass" 3)
  read -r wo wp < <(run_windows 600 "$windows/bench/bench_full_pass.exe" 3 | tr -d '\r')
  linuxOpen=$(best "$linuxOpen" "$lo") linuxPass=$(best "$linuxPass" "$lp")
  windowsOpen=$(best "$windowsOpen" "$wo") windowsPass=$(best "$windowsPass" "$wp")
done
python3 - "$linuxOpen" "$windowsOpen" "$linuxPass" "$windowsPass" <<'EOF'
import sys
lo, wo, lp, wp = map(float, sys.argv[1:])
print("12-MP JPEG, Windows under Wine against Linux (target <= 1.15):")
print(f"  Open to first result: Linux {lo:.0f} ms, Windows {wo:.0f} ms, ratio {wo / lo:.2f}")
print(f"  full pass:            Linux {lp:.0f} ms, Windows {wp:.0f} ms, ratio {wp / lp:.2f}")
EOF

if [ -f "$windows/bench/bench_png_save.exe" ]; then
  read -r alone ours ratio < <(cd "$windows/bench" && run_windows 900 ./bench_png_save.exe 2 2>/dev/null | tr -d '\r')
  echo "48-MP PNG save under Wine, as the window saves against libpng alone (target <= 1.2):"
  echo "  libpng alone ${alone} ms, ours ${ours} ms, ratio ${ratio}"
fi

if [ -f "$windows/bench/bench_kernels.exe" ]; then
  echo "Bilateral kernels, one thread, ratio to cv::bilateralFilter in the same run (3 MP, fastest of 2):"
  paste <("$linux/bench/bench_kernels" 2 2000 1500 | tail -n +2) \
    <(cd "$windows/bench" && run_windows 900 ./bench_kernels.exe 2 2000 1500 | tr -d '\r' | tail -n +2) |
    awk -F'\t' 'BEGIN { printf "  %-9s %-12s %18s %18s\n", "setting", "kernel", "Linux", "Windows (Wine)" }
      { split($1, l, " +"); split($2, w, " +")
        printf "  %-9s %-12s %8s ms %7s %8s ms %7s\n", l[1], l[2], l[3], l[5], w[3], w[5] }'
fi
