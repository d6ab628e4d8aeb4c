#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A full pass on a 12-MP picture in the Windows build under Wine against the
# Linux build on the same machine, taken in turns so that both see the same
# load; prints the fastest of each and their ratio (target: within 1.15).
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

linuxBest=1e300 windowsBest=1e300
for ((round = 0; round < rounds; ++round)); do
  l=$("$linux/bench/bench_full_pass" 3)
  w=$(run_windows 600 "$windows/bench/bench_full_pass.exe" 3 | tr -d '\r')
  linuxBest=$(python3 -c "print(min($linuxBest, $l))")
  windowsBest=$(python3 -c "print(min($windowsBest, $w))")
done
python3 -c "print(f'full pass, 12 MP: Linux {$linuxBest:.0f} ms, Windows under Wine {$windowsBest:.0f} ms, ratio {$windowsBest / $linuxBest:.2f} (target <= 1.15)')"
