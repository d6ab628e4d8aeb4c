# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Shared steps of the real-window tests, sourced by each of them: a private X
# display, the built program on it, and what a person does and sees there
# (keys through xdotool, screenshots read with ImageMagick).
#
#   <test>.sh PATH_TO_MOXELFILTER
#
# Exit code 0 passed, 1 failed, 77 skipped (no Xvfb on this machine).
# With MOXEL_SCREENSHOTS=DIR set, the screenshots are kept there.

set -euo pipefail

# A hung step must end the test well before CTest's own limit, which kills
# without letting the cleanup below stop Xvfb and the program.
if [ -z "${MOXEL_REALWINDOW_TIMED:-}" ]; then
  MOXEL_REALWINDOW_TIMED=1 exec timeout --kill-after=10 240 bash "$0" "$@"
fi

program=$(realpath "${1:?"usage: $0 PATH_TO_MOXELFILTER"}")
readonly window_title='MoxelFilter by Ondravik'
# The canvas's background: the Shadow colour of Qt's own Fusion palette, which
# the program gets because no desktop theme is asked for.
readonly shadow_colour='#767676'

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed"
  exit 77
fi
for tool in xdotool xwininfo import convert compare identify; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
program_pid=""
main_window=""

cleanup() {
  local status=$?
  if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  if [ "$status" -ne 0 ] && [ -f "$work/program.log" ]; then
    echo "--- program output:"
    cat "$work/program.log"
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

source "$(dirname "${BASH_SOURCE[0]}")/reading.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

step() {
  echo "- $*"
}

# wait_until SECONDS WHAT COMMAND...: polls COMMAND until it succeeds.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"
    sleep 0.1
  done
}

start_display() {
  # -noreset: without it the server resets whenever its last client leaves,
  # and turns away whoever connects meanwhile.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_until 15 "the X display" test -s "$work/display"
  DISPLAY=":$(head -n1 "$work/display")"
  export DISPLAY
  wait_until 15 "the X display to answer" display_answers
}

display_answers() {
  xdotool getdisplaygeometry >/dev/null 2>&1
}

# A zombie still answers kill -0, so its state is read instead: the field
# after the command name in /proc/PID/stat.
program_alive() {
  local stat
  stat=$(cat "/proc/$program_pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

program_ended() {
  ! program_alive
}

# Starts the program in $work (or in $program_directory when set), as a
# desktop without a theme would: Qt's own widgets and file dialogs.
# Arguments go to the program.
start_program() {
  (
    cd "${program_directory:-$work}"
    unset XDG_CURRENT_DESKTOP QT_QPA_PLATFORMTHEME
    export QT_QPA_PLATFORM=xcb
    exec "$program" "$@"
  ) >"$work/program.log" 2>&1 &
  program_pid=$!
  main_window=$(find_window "^${window_title}\$")
  focus "$main_window"
}

# find_window PATTERN [EXCEPT_ID]: the id of a visible window whose title
# matches, waiting for it to appear.
find_window() {
  local pattern=$1 except=${2:-} id=""
  local deadline=$((SECONDS + 20))
  while :; do
    program_alive || fail "the program ended while waiting for a window '$pattern'"
    id=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | grep -vx "${except:-none}" | head -n1 || true)
    [ -z "$id" ] || break
    [ "$SECONDS" -lt "$deadline" ] || fail "no window '$pattern' appeared"
    sleep 0.1
  done
  echo "$id"
}

window_viewable() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

window_closed() {
  ! window_viewable "$1"
}

wait_closed() {
  wait_until 20 "window $1 to close" window_closed "$1"
}

# Gives the window the X input focus; without a window manager nobody else does.
focus() {
  timeout 10 xdotool windowfocus --sync "$1" || fail "could not focus window $1"
}

press() {
  xdotool key --clearmodifiers --delay 80 "$@"
}

type_text() {
  xdotool type --delay 25 "$1"
}

# screenshot NAME: the whole screen as $work/NAME.png (and a copy kept on
# request); prints the path.
screenshot() {
  local path="$work/$1.png"
  import -window root "$path"
  if [ -n "${MOXEL_SCREENSHOTS:-}" ]; then
    mkdir -p "$MOXEL_SCREENSHOTS"
    cp "$path" "$MOXEL_SCREENSHOTS/"
  fi
  echo "$path"
}

# differing_pixels IMAGE1 IMAGE2 CROP
differing_pixels() {
  local a="$work/.a.png" b="$work/.b.png"
  convert "$1" -crop "$3" +repage "$a"
  convert "$2" -crop "$3" +repage "$b"
  compare -metric AE "$a" "$b" null: 2>&1 || true
}

canvas_shows_picture() {
  local shot
  shot=$(screenshot .poll)
  [ "$(unique_colours "$shot" "$(canvas_crop)")" -gt 50 ]
}

canvas_differs_from() {
  local shot
  shot=$(screenshot .poll)
  [ "$(differing_pixels "$1" "$shot" "$(canvas_crop)")" != 0 ]
}

canvas_same_as() {
  local shot
  shot=$(screenshot .poll)
  [ "$(differing_pixels "$1" "$shot" "$(canvas_crop)")" = 0 ]
}

# Checks the empty window: the canvas fills the top frame with the shadow
# colour, but for the line in its middle that says how to begin, and the
# panel sits below it.
check_empty_window() {
  local shot=$1 below
  find_canvas "$shot"
  step "canvas at $(canvas_crop), colour $canvas_colour"
  [ "$canvas_colour" = "$shadow_colour" ] || fail "the canvas is $canvas_colour, not the shadow colour $shadow_colour"
  # On either side: 11 px margin of the window's layout, the 2 px raised box
  # of the top frame, 11 px margin of the frame's layout.
  [ "$canvas_width" -eq $((win_width - 48)) ] || fail "the canvas is $canvas_width px wide in a $win_width px window"
  [ "$canvas_height" -ge 300 ] || fail "the canvas is only $canvas_height px high"
  local quarter=$((canvas_height / 4))
  [ "$(unique_colours "$shot" "${canvas_width}x${quarter}+${canvas_x}+${canvas_y}")" -eq 1 ] &&
    [ "$(unique_colours "$shot" "${canvas_width}x${quarter}+${canvas_x}+$((canvas_y + canvas_height - quarter))")" -eq 1 ] ||
    fail "the empty canvas is not one flat colour above and below its middle"
  [ "$(unique_colours "$shot" "${canvas_width}x$((canvas_height / 2))+${canvas_x}+$((canvas_y + quarter))")" -gt 1 ] ||
    fail "the empty canvas does not say how to begin"

  below=$((win_y + win_height - canvas_y - canvas_height))
  [ "$below" -ge 200 ] || fail "only $below px below the canvas: no room for the 200 px panel"
  local panel="${canvas_width}x200+${canvas_x}+$((win_y + win_height - 200 - 20))"
  local colour
  read -r _ _ colour < <(longest_run "$shot" "1x200+$((canvas_x + 5))+$((win_y + win_height - 220))" y)
  [ "$colour" != "$shadow_colour" ] || fail "the panel below the canvas is shadow-coloured"
  [ "$(unique_colours "$shot" "$panel")" -gt 10 ] || fail "the panel below the canvas shows no controls"
}

# answer_file_dialog CAPTION PATH: answers the file dialog with that caption
# (opened by a shortcut) by typing PATH and pressing Return; prints its id.
answer_file_dialog() {
  local caption=$1 path=$2 dialog
  dialog=$(find_window "^${caption}\$")
  focus "$dialog"
  type_text "$path"
  press Return
  echo "$dialog"
}

# open_picture PATH SECONDS: Ctrl+O, PATH typed into the Open dialog, then a
# wait of up to SECONDS for the filtered picture on the canvas.
open_picture() {
  local dialog
  press ctrl+o
  dialog=$(answer_file_dialog 'Open Image' "$1")
  wait_closed "$dialog"
  focus "$main_window"
  wait_until "$2" "the photo on the canvas" canvas_shows_picture
}

quit_program() {
  focus "$main_window"
  press ctrl+q
  wait_until 20 "the program to end after Ctrl+Q" program_ended
  local code=0
  wait "$program_pid" || code=$?
  program_pid=""
  [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
  step "Ctrl+Q ended the program with exit code 0"
}
