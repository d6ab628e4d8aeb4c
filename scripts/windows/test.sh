#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the Windows build's QtTest suites under Wine, each with a time limit,
# on a private X display (Qt's windows platform plugin), then tst_window
# again at 150 % and 200 % display scaling as Windows sets it (Wine's
# LogPixels 144 and 192), as CTest runs it with QT_SCALE_FACTOR on Linux.
# Suites that cannot run on Windows are named with the reason. Exit code 0
# when every suite that ran passed.
#   scripts/windows/test.sh [build-dir]    (default build-windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
source "$root/scripts/windows/wine-session.sh"

# Suites left out of the Windows build, and why.
declare -A notOnWindows=(
  [tst_commands]="answers the Open and Save dialogs from inside the test, which works with Qt's own dialogs; on Windows they are the platform's (the installer test drives them in the real window)"
  [tst_desktop]="answers the Save dialog from inside the test (on Windows the platform's) and expects the POSIX wording of file errors ('No such file or directory', where Windows says 'Path not found.')"
  [tst_hostilefiles]="types names into Qt's own file dialog; on Windows the Open dialog is the platform's, and Windows has no named pipes, sockets or /dev/zero to offer"
)

wine_session_needed && wine_session "$build/wine-prefix"
export MOXEL_SOURCE_DIR
MOXEL_SOURCE_DIR=$(windows_path "$root")

failed=()
passed=0
run_suite() { # name, label in the report, test functions (none: all)
  local name=$1 label=$2 start=$SECONDS
  local program="$build/tests/$name.exe" log="$build/tests/$2.log"
  [ -f "$program" ] || { echo "FAIL $label: not built"; failed+=("$label"); return; }
  # QtTest under Wine writes nothing to a redirected stdout: its log goes to a file.
  rm -f "$log" "$log.console"
  if (cd "$build/tests" && run_windows 300 "$program" -o "$(windows_path "$log"),txt" "${@:3}") >>"$log.console" 2>&1; then
    echo "PASS $label ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "FAIL $label ($((SECONDS - start)) s), output:"
    cat "$log.console" 2>/dev/null || true
    grep -v '^PASS ' "$log" 2>/dev/null | tail -n 40 || true
    failed+=("$label")
  fi
}

for name in $(sed -n 's/^moxel_add_test(\(tst_[a-z]*\) .*/\1/p' "$root/tests/CMakeLists.txt"); do
  if [ -n "${notOnWindows[$name]:-}" ]; then
    echo "SKIP $name: ${notOnWindows[$name]}"
    continue
  fi
  run_suite "$name" "$name"
done

# Wine reads the display's dots per inch when a program starts. The form's
# layout and the canvas's pixels are checked; not the window's size at its
# start (800 x 800 is more than this 1280 x 1024 screen holds at 150 %, and
# Windows keeps a window within its screen).
desktopKey='HKCU\Control Panel\Desktop'
for dpi in 144 192; do
  timeout 60 wine reg add "$desktopKey" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  run_suite tst_window "tst_window_logpixels_$dpi" smallestWindowKeepsAPicture captionsAndValuesFitTheirText \
    displayStretchesToCanvas panelKeepsItsHeight
done
timeout 60 wine reg delete "$desktopKey" /v LogPixels /f >/dev/null 2>&1 || true

echo "Windows tests under Wine: $passed passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
