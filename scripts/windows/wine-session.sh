# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# shellcheck shell=bash
# Sourced by the Windows leg's scripts: a private X display (Xvfb) and a
# private Wine prefix to run Windows programs in, both stopped on exit.
# Qt's offscreen platform plugin does not start under Wine, so programs use
# the windows plugin, which needs an X display even for tests without windows.
#   wine_session <prefix-dir>    then: run_windows [timeout-seconds] program.exe args...
# A script started from one that has a session uses that session
# (MOXEL_WINE_SESSION is set); `wine_session_needed` says whether to start one.

wine_session_needed() {
  [ -z "${MOXEL_WINE_SESSION:-}" ]
}

wine_session() {
  export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
  # No prompts to install Mono or Gecko: none of our programs needs them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export QT_QPA_PLATFORM=windows
  mkdir -p "$WINEPREFIX"
  local displayFile
  displayFile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayFile" 2>/dev/null &
  wine_session_xvfb=$!
  trap 'wine_session_end' EXIT
  local deadline=$((SECONDS + 20))
  until [ -s "$displayFile" ]; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$displayFile")"
  rm -f "$displayFile"
  export MOXEL_WINE_SESSION=1
  timeout 300 wineboot --init >/dev/null 2>&1 || true
  # A program that crashes ends at once with an error code, instead of
  # waiting in Wine's debugger.
  timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1 || true
  timeout 60 wineserver --wait || true
}

wine_session_end() {
  local status=$?
  timeout 20 wineserver --kill 2>/dev/null || true
  [ -n "${wine_session_xvfb:-}" ] && kill "$wine_session_xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  return "$status"
}

# A Windows program under Wine with a time limit: a Qt program that cannot
# start shows a modal message box and would otherwise wait forever.
run_windows() {
  local limit=600
  if [[ $1 =~ ^[0-9]+$ ]]; then limit=$1; shift; fi
  timeout --kill-after=10 "$limit" wine "$@"
}

# The Windows form of a Linux path (Z:\...).
windows_path() {
  winepath -w "$1" 2>/dev/null
}
