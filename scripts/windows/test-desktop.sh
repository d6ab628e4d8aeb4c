#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The installed program as a person meets it on a Windows desktop (under
# Wine), started from its Start-menu entry, so that it works in the user's
# Pictures folder:
# - where the Open and Save dialogs start, found out by typing bare names
#   into Windows' own dialogs: in Pictures at first; after a picture was
#   opened from another folder, in that picture's folder;
# - the name Save proposes: Ctrl+S, Return writes "<photo>-cartoon.png"
#   beside the photo; "x.jpg" typed while the type list shows PNG gives a
#   JPEG named x.jpg (not x.jpg.png);
# - at the window's smallest size the canvas keeps at least 160 x 120 px
#   (times the display scaling) and the panel below it;
# - at 150 % and 200 % display scaling (Wine's LogPixels 144 and 192) the
#   same, and the canvas shows the picture sampled at the screen's own
#   pixels: only colours of the saved result, and at 200 % not in 2 x 2 blocks;
#   Ctrl+1 shows the result's own pixels one to a screen pixel, \ the photo's
#   in their place, and two wheel steps in and out come back to Ctrl+0's view.
# Screenshots go to $MOXEL_SCREENSHOTS when set (look at them: the labels'
# text is read by eye).
# Needs the Wine session of the script that installed the program.
#   scripts/windows/test-desktop.sh <Start-menu entry .lnk> <user's Pictures folder> <work-dir>
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
entry=$1
pictures=$2
work=$3
source "$root/scripts/windows/wine-session.sh"
source "$root/tests/realwindow/reading.sh"
wine_session_needed && { echo "test-desktop.sh runs in the installer test's Wine session" >&2; exit 1; }

fail() { echo "FAIL desktop: $*"; exit 1; }
pass() { echo "PASS desktop: $*"; }
step() { echo "- $*"; }
wait_until() { # seconds, what, command...
  local deadline=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do [ "$SECONDS" -lt "$deadline" ] || fail "timed out waiting for $what"; sleep 0.2; done
}
screenshot() { # name: the screen as $work/name.png (a copy kept on request); prints the path
  import -window root "$work/$1.png"
  if [ -n "${MOXEL_SCREENSHOTS:-}" ]; then mkdir -p "$MOXEL_SCREENSHOTS" && cp "$work/$1.png" "$MOXEL_SCREENSHOTS/desktop-$1.png"; fi
  echo "$work/$1.png"
}
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(window_of "$1")" ]; }
has_no_window() { [ -z "$(window_of "$1")" ]; }
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || true; sleep 0.3; }
press() { xdotool key --delay 120 "$@"; }

# The display scaling Windows programs see: Wine takes it from LogPixels.
desktopKey='HKCU\Control Panel\Desktop'
set_scaling() { # dots per inch (96: 100 %)
  timeout 60 wine reg add "$desktopKey" /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    fail "could not set LogPixels to $1"
}
trap 'timeout 60 wine reg delete "$desktopKey" /v LogPixels /f >/dev/null 2>&1 || true' EXIT

programWindow='^MoxelFilter by'
start_from_menu() {
  run_windows 300 start /wait "$(windows_path "$entry")" >/dev/null 2>&1 &
  starter=$!
  wait_until 60 "the program's window" has_window "$programWindow"
  main_window=$(window_of "$programWindow")
  focus "$main_window"
}
quit_program() {
  focus "$main_window"
  press ctrl+q
  wait_until 60 "the program to end on Ctrl+Q" has_no_window "$programWindow"
  local code=0
  wait "$starter" || code=$?
  [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
}

# A dialog the program opens with a shortcut: "Open Image" or "Save Image".
# The name box has the focus; what is typed replaces what it holds (Windows'
# edit boxes take no Ctrl+A).
answer_dialog() { # shortcut, caption, text to type (nothing: Return as offered)
  local dialog
  focus "$main_window"
  press "$1"
  wait_until 30 "the $2 dialog" has_window "^$2\$"
  dialog=$(window_of "^$2\$")
  focus "$dialog"
  sleep 0.5
  [ -z "$3" ] || { press Home shift+End BackSpace; xdotool type --delay 30 "$3"; }
  sleep 0.3
  screenshot "dialog-$(tr ' ' - <<<"$2")-$dialogShots" >/dev/null
  dialogShots=$((dialogShots + 1))
  press Return
  wait_until 30 "the $2 dialog to close" has_no_window "^$2\$"
  focus "$main_window"
}
dialogShots=1

canvas_of() { # screenshot, output: the canvas cut out of it
  convert "$1" -crop "$(canvas_crop)" +repage "$2"
}
canvas_shows_picture() { [ "$(unique_colours "$(screenshot poll)" "$(canvas_crop)")" -gt 50 ]; }
canvas_same_as_shot() { # screenshot taken before
  canvas_of "$1" "$work/before.png"
  canvas_of "$(screenshot poll)" "$work/now.png"
  [ "$(compare -metric AE "$work/before.png" "$work/now.png" null: 2>&1 || true)" = 0 ]
}
canvas_changed_from() { # screenshot taken before
  canvas_of "$1" "$work/before.png"
  canvas_of "$(screenshot poll)" "$work/now.png"
  [ "$(compare -metric AE "$work/before.png" "$work/now.png" null: 2>&1 || true)" != 0 ] &&
    [ "$(convert "$work/now.png" -format %k info:)" -gt 50 ]
}

# The window made as small as it goes the way a person does it, by dragging
# its size grip (bottom right) up and left past the window's own top left
# corner (xdotool's windowsize would set any size from outside, below the
# window's minimum): the window's size, and the empty canvas's size on
# screen, at least 160 x 120 px times the display scaling. Then the window
# is made `width` x `height`, and the empty canvas found there.
check_smallest() { # scale (1, 1.5, 2), name for the screenshots, width, height
  local scale=$1 X Y WIDTH HEIGHT SCREEN WINDOW
  # A size that shows the grip whole on the screen at every scaling.
  xdotool windowmove --sync "$main_window" 0 0 2>/dev/null || true
  xdotool windowsize --sync "$main_window" 1100 900 2>/dev/null || true
  sleep 1
  eval "$(xdotool getwindowgeometry --shell "$main_window")"
  xdotool mousemove $((X + WIDTH - 4)) $((Y + HEIGHT - 4)) sleep 0.3 mousedown 1 sleep 0.3 \
    mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.3 mousemove $((X + 20)) $((Y + 20)) sleep 0.5 mouseup 1
  sleep 1.5
  find_canvas "$(screenshot "$2-smallest")"
  step "smallest window ${win_width}x${win_height}: canvas $(canvas_crop), $canvas_colour"
  [ "$win_width" -lt 1100 ] && [ "$win_height" -lt 900 ] || fail "dragging the size grip did not make the window smaller"
  awk -v w="$canvas_width" -v h="$canvas_height" -v s="$scale" 'BEGIN { exit !(w >= 160 * s && h >= 120 * s) }' ||
    fail "at its smallest ($2 %) the canvas is ${canvas_width}x${canvas_height} px, less than 160x120 at $scale"
  smallest="${win_width}x${win_height}"
  smallestWidth=$win_width
  local emptyColour=$canvas_colour
  xdotool windowsize --sync "$main_window" "$3" "$4" 2>/dev/null || true
  sleep 1
  find_canvas "$(screenshot "$2-empty")"
  [ "$canvas_colour" = "$emptyColour" ] || fail "the empty canvas at ${3}x$4 is not found again ($(canvas_crop) is $canvas_colour)"
}

rm -rf "$work" && mkdir -p "$work/camera roll"
picture() { # file, size
  convert -size "$2" gradient:'#d04020'-'#2040c0' -fill '#f0d020' -draw 'circle 100,80 100,30' \
    -fill white -draw 'polygon 150,120 190,90 200,150' "$1"
}
picture "$pictures/sample.png" 240x160
photo="$work/camera roll/IMG 0042.holiday.jpg"
picture "$photo" 241x161
picture "$work/camera roll/second shot.png" 243x163

step "100 %: started from the Start-menu entry"
start_from_menu
check_smallest 1 100 900 760
smallestAt100=$smallestWidth

step "Ctrl+O, 'sample.png' (only in the user's Pictures folder), Return"
answer_dialog ctrl+o 'Open Image' sample.png
wait_until 30 "sample.png on the canvas" canvas_shows_picture
shown=$(screenshot 100-sample)
pass "the Open dialog started in the user's Pictures folder"

step "Ctrl+O, the photo's whole path, Return; Ctrl+O, 'second shot.png' (only in the photo's folder), Return"
answer_dialog ctrl+o 'Open Image' "$(windows_path "$photo")"
wait_until 30 "the photo on the canvas" canvas_changed_from "$shown"
shown=$(screenshot 100-photo)
answer_dialog ctrl+o 'Open Image' 'second shot.png'
wait_until 30 "second shot.png on the canvas" canvas_changed_from "$shown"
pass "after a picture from another folder, the Open dialog started in that folder"

step "Ctrl+S, Return"
answer_dialog ctrl+s 'Save Image' ''
offered="$work/camera roll/second shot-cartoon.png"
wait_until 30 "'second shot-cartoon.png' beside the photo" test -s "$offered"
[ "$(format_of "$offered")" = PNG ] || fail "the offered name holds a $(format_of "$offered")"
identify "$offered" >/dev/null 2>&1 || fail "'$(basename "$offered")' is no picture"
pass "the Save dialog started in the picture's folder; Return wrote '$(basename "$offered")' beside it"

step "Ctrl+S, 'x.jpg' typed with PNG in the type list, Return"
answer_dialog ctrl+s 'Save Image' 'x.jpg'
wait_until 30 "x.jpg" test -s "$work/camera roll/x.jpg"
[ "$(format_of "$work/camera roll/x.jpg")" = JPEG ] || fail "x.jpg holds a $(format_of "$work/camera roll/x.jpg")"
[ ! -e "$work/camera roll/x.jpg.png" ] || fail "x.jpg.png written"
pass "'x.jpg' typed in Windows' Save dialog gave a JPEG named x.jpg"
quit_program

# Fine detail everywhere, so that sampling at logical pixels would show; a
# PPM, which names no colour space that the screen would convert.
detail="$work/camera roll/detail.ppm"
# Larger than the canvas even at 200 %, for the actual pixels; 8 bits a
# channel, as the screen shows them.
convert -size 2000x1500 xc: +noise Random -blur 0x1.2 -fill '#f0d020' -draw 'circle 1000,750 1000,450' -depth 8 "$detail"
for dpi in 144 192; do
  scale=$(awk -v d="$dpi" 'BEGIN { print d / 96 }')
  percent=$((dpi * 100 / 96))
  set_scaling "$dpi"
  step "$percent %: LogPixels $dpi, started from the Start-menu entry"
  start_from_menu
  check_smallest "$scale" "$percent" 1240 1020
  # Wine took the scaling: the window's own minimum grew with it.
  awk -v w="$smallestWidth" -v w1="$smallestAt100" -v s="$scale" 'BEGIN { exit !(w >= 0.95 * s * w1) }' ||
    fail "at $percent % the smallest window is $smallest, at 100 % ${smallestAt100} px wide: the scaling was not taken"
  empty=$(screenshot "$percent-empty")
  answer_dialog ctrl+o 'Open Image' "$(windows_path "$detail")"
  wait_until 60 "the detailed picture on the canvas" canvas_changed_from "$empty"
  answer_dialog ctrl+s 'Save Image' ''
  wait_until 60 "detail-cartoon.png" test -s "$work/camera roll/detail-cartoon.png"
  shot=$(screenshot "$percent-picture")
  colours "$shot" "$(canvas_crop)" >"$work/shown-colours"
  colours "$work/camera roll/detail-cartoon.png" >"$work/result-colours"
  extra=$(comm -23 "$work/shown-colours" "$work/result-colours" | wc -l)
  [ "$extra" -eq 0 ] || fail "at $percent % the canvas shows $extra colours the result does not have: scaled, not sampled"
  if [ "$dpi" = 192 ]; then
    canvas_of "$shot" "$work/canvas.png"
    convert "$work/canvas.png" -sample 50% -sample 200% "$work/blocks.png"
    blocky=$(compare -metric AE "$work/canvas.png" "$work/blocks.png" null: 2>&1 || true)
    [ "$blocky" != 0 ] || fail "at 200 % the canvas shows 2x2 blocks: sampled at logical pixels"
  fi
  pass "$percent %: smallest window $smallest with a canvas of at least $((160 * dpi / 96))x$((120 * dpi / 96)); the canvas at $(canvas_crop) shows $(wc -l <"$work/shown-colours") of the result's colours and no other"

  # Looking closely with the keys and the wheel, at the screen's own pixels.
  focus "$main_window"
  read_window_geometry
  xdotool mousemove "$((win_x + 5))" "$((win_y + win_height - 5))"
  press ctrl+1
  wait_until 30 "the actual pixels" canvas_changed_from "$shot"
  actual=$(screenshot "$percent-actual-pixels")
  shows_middle_of "$work/camera roll/detail-cartoon.png" "$actual" ||
    fail "at $percent % Ctrl+1 does not show the result's middle one pixel per screen pixel"
  press backslash
  wait_until 30 "the original" canvas_changed_from "$actual"
  shows_middle_of "$detail" "$(screenshot "$percent-original")" ||
    fail "at $percent % \\ does not show the photo's own pixels in the result's place"
  press backslash ctrl+0
  wait_until 30 "the fitted view" canvas_changed_from "$actual"
  sleep 1
  fitted=$(screenshot "$percent-fitted")
  xdotool mousemove "$((canvas_x + canvas_width / 3))" "$((canvas_y + canvas_height / 3))"
  xdotool click 4 click 4
  wait_until 30 "the zoomed view" canvas_changed_from "$fitted"
  xdotool click 5 click 5
  wait_until 30 "the fitted view after the wheel" canvas_same_as_shot "$fitted"
  pass "$percent %: Ctrl+1 shows the result's pixels, \\ the photo's, Ctrl+0 fits, the wheel zooms in and back"
  rm -f "$work/camera roll/detail-cartoon.png"
  quit_program
done
