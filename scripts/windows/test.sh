#!/usr/bin/env bash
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
  [tst_hostilefiles]="named pipes, sockets and devices are POSIX files"
  [tst_memory]="limits the address space with setrlimit, which Windows does not have"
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
  if (cd "$build/tests" && run_windows 600 "$program" -o "$(windows_path "$log"),txt") >>"$log.console" 2>&1; then
    echo "PASS $name ($((SECONDS - start)) s)"
    passed=$((passed + 1))
  else
    echo "FAIL $name ($((SECONDS - start)) s), output:"
    cat "$log.console" 2>/dev/null
    grep -v '^PASS ' "$log" 2>/dev/null | tail -n 40
    failed+=("$name")
  fi
done

echo "Windows tests under Wine: $passed passed, ${#failed[@]} failed${failed:+ (${failed[*]})}"
[ ${#failed[@]} -eq 0 ]
