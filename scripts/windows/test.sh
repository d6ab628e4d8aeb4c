#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Runs the Windows build's QtTest suites under Wine, each with a time limit,
# on a private X display (Qt's windows platform plugin). Suites that cannot
# run on Windows are named with the reason. Exit code 0 when every suite
# that ran passed.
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
for name in $(sed -n 's/^moxel_add_test(\(tst_[a-z]*\) .*/\1/p' "$root/tests/CMakeLists.txt"); do
  if [ -n "${notOnWindows[$name]:-}" ]; then
    echo "SKIP $name: ${notOnWindows[$name]}"
    continue
  fi
  program="$build/tests/$name.exe"
  [ -f "$program" ] || { echo "FAIL $name: not built"; failed+=("$name"); continue; }
  start=$SECONDS
  rm -f "$build/tests/$name.log.console"
  log="$build/tests/$name.log"
  # QtTest under Wine writes nothing to a redirected stdout: its log goes to a file.
  rm -f "$log"
  if (cd "$build/tests" && run_windows 300 "$program" -o "$(windows_path "$log"),txt") >>"$log.console" 2>&1; then
    echo "PASS $name ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "FAIL $name ($((SECONDS - start)) s), output:"
    cat "$log.console" 2>/dev/null || true
    grep -v '^PASS ' "$log" 2>/dev/null | tail -n 40 || true
    failed+=("$name")
  fi
done

echo "Windows tests under Wine: $passed passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
