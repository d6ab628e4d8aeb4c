#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The real window under Wine, on a private X display: the program starts
# with a picture whose path has a space, the edge threshold slider is moved
# from the keyboard, the result is saved through the Save dialog, and Ctrl+Q
# ends the program. The saved file must hold the pixels the Linux batch tool
# writes for the same values, and the exit code must be 0.
# Needs a Wine session (wine-session.sh) when sourced, or starts one.
#   scripts/windows/test-window.sh <moxelfilter.exe> <linux moxelfilter-batch> [work-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=$1
linuxBatch=$(realpath "$2")
work=${3:-$(mktemp -d)}
source "$root/scripts/windows/wine-session.sh"
wine_session_needed && wine_session "$(dirname "$program")/../wine-prefix"

fail() { echo "FAIL real window: $*"; [ -f "$work/program.log" ] && cat "$work/program.log"; exit 1; }
step() { echo "- $*"; }
wait_until() { # seconds, what, command...
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"; sleep 0.2; done
}
screenshot() { import -window root "$work/$1.png"; echo "$work/$1.png"; }
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_of "$1")" ]; }
# The canvas is the upper part of the window; a filtered photo there has many colours.
canvas_colours() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main")"
  convert "$1" -crop "$((WIDTH - 60))x$((HEIGHT / 2))+$((X + 30))+$((Y + 50))" -format %k info:
}
canvas_shows_picture() { [ "$(canvas_colours "$(screenshot waiting)")" -gt 20 ]; }
canvas_changed() { ! compare -metric AE "$opened" "$(screenshot changed)" null: 2>/dev/null; }

rm -rf "$work/my pictures" && mkdir -p "$work/my pictures"
photo="$work/my pictures/photo one.png"
convert -size 637x480 gradient:'#d04020'-'#2040c0' -fill '#f0d020' -draw 'circle 320,240 320,120' \
  -fill '#20a040' -draw 'rectangle 40,40 200,160' -fill white -draw 'polygon 450,400 600,300 620,460' "$photo"

step "start $(basename "$program") with \"$(windows_path "$photo")\""
(cd "$work" && run_windows 240 "$program" "$(windows_path "$photo")" >"$work/program.log" 2>&1; echo $? >"$work/exit-code") &
wait_until 60 "the main window" has_window '^MoxelFilter'
main=$(window_of '^MoxelFilter')
wait_until 60 "the photo on the canvas" canvas_shows_picture
opened=$(screenshot window-1-opened)
[ -n "${MOXEL_SCREENSHOTS:-}" ] && mkdir -p "$MOXEL_SCREENSHOTS" && cp "$opened" "$MOXEL_SCREENSHOTS/"

step "Tab twice to the edge threshold slider, PageUp twice (80 -> 100)"
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key --delay 150 Tab Tab Prior Prior
wait_until 30 "the canvas to change with the edge threshold" canvas_changed
[ -n "${MOXEL_SCREENSHOTS:-}" ] && cp "$(screenshot window-2-slider)" "$MOXEL_SCREENSHOTS/"

step "Ctrl+S, type the name in the Save dialog, Return"
result="$work/my pictures/result one.png"
xdotool key ctrl+s
wait_until 30 "the Save dialog" has_window '^Save Image'
dialog=$(window_of '^Save Image')
[ -n "${MOXEL_SCREENSHOTS:-}" ] && cp "$(screenshot window-3-save)" "$MOXEL_SCREENSHOTS/"
xdotool windowfocus --sync "$dialog" 2>/dev/null || true
sleep 1
# The name box comes with a suggestion in it: replace it.
xdotool key Home shift+End BackSpace
xdotool type --delay 30 "$(windows_path "$result")"
[ -n "${MOXEL_SCREENSHOTS:-}" ] && cp "$(screenshot window-4-typed)" "$MOXEL_SCREENSHOTS/"
xdotool key Return
wait_until 30 "the saved file" test -s "$result"

step "Ctrl+Q"
xdotool windowfocus --sync "$main" 2>/dev/null || true
xdotool key ctrl+q
wait_until 60 "the program to end" test -s "$work/exit-code"
[ "$(cat "$work/exit-code")" = 0 ] || fail "the program ended with exit code $(cat "$work/exit-code")"

"$linuxBatch" --threshold 100 -o "$work/linux" "$photo" 2>/dev/null
differing=$(compare -metric AE "$result" "$work/linux/photo one.png" null: 2>&1 || true)
[ "$differing" = 0 ] || fail "the saved picture differs from Linux's in $differing pixels"
echo "PASS real window: saved $(identify -format '%wx%h' "$result") with Linux's pixels, exit code 0"
