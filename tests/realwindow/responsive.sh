#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The window keeps answering while a long pass runs: a 24-megapixel photo at
# Distance Sigma 25 takes seconds to filter, and meanwhile Ctrl+O's dialog
# opens and a slider's handle follows the keys, with the previous result
# still on the canvas. Ctrl+Q in the middle of the next pass ends the
# program with exit code 0.
source "$(dirname "$0")/lib.sh"

mkdir -p "$work/images"
photo="$work/images/large.jpg"
convert -size 6000x4000 gradient:'#d04020'-'#2040c0' \
  -fill '#f0d020' -draw 'circle 3000,2000 3000,1000' \
  -fill '#20a040' -draw 'rectangle 450,400 1950,1450' \
  -fill white -draw 'polygon 4200,3300 5550,2500 5750,3850' \
  -attenuate 0.4 +noise Gaussian -quality 90 "$photo"

start_display
start_program
check_empty_window "$(screenshot responsive-1-empty)"

step "open the 24-MP photo"
open_picture "$photo" 120
sleep 1
opened=$(screenshot responsive-2-opened)
panel_y=$((canvas_y + canvas_height + 24))
half=$((canvas_width / 2))
colour_slider="${half}x100+$((canvas_x + half))+${panel_y}"
# The canvas's top strip, which the centred Open dialog leaves uncovered.
top_strip="${canvas_width}x60+${canvas_x}+${canvas_y}"

previous_result_showing() {
  [ "$(differing_pixels "$opened" "$1" "$top_strip")" = 0 ]
}

step "End on the distance slider: a pass at Distance Sigma 25 starts"
press End
started=$(date +%s%N)

elapsed() {
  echo "$(( ($(date +%s%N) - started) / 1000000 )) ms"
}

step "Ctrl+O while it runs"
asked=$(date +%s%N)
press ctrl+o
dialog=$(find_window '^Open Image$')
step "Ctrl+O to a visible dialog: $(( ($(date +%s%N) - asked) / 1000000 )) ms (xdotool's own key delay included)"
shot=$(screenshot responsive-3-dialog-during-pass)
previous_result_showing "$shot" || fail "the pass had already ended when the dialog appeared: no proof the window answered during it"
step "the Open dialog appeared $(elapsed) after the pass began, with the pass still running"
focus "$dialog"
press Escape
wait_closed "$dialog"
focus "$main_window"

# PageUp alone lands on 40, an even sigma the filter ignores; Right then
# makes it 41, which starts a new pass, so the check below cannot miss a pass
# that happened to end early.
step "Tab to the colour slider, PageUp, Right: its handle moves while a pass runs"
press Tab Prior Right
wait_until 10 "the colour slider to move" eval '[ "$(differing_pixels "$opened" "$(screenshot .poll)" "$colour_slider")" != 0 ]'
moved=$(screenshot responsive-4-slider-during-pass)
previous_result_showing "$moved" || fail "the pass had already ended when the slider was checked"
step "the handle moved, $(elapsed) after the pass began; the canvas still shows the previous result"

wait_until 180 "the result at Distance Sigma 25" canvas_differs_from "$opened"
screenshot responsive-5-result >/dev/null
step "the result at Distance Sigma 25 arrived $(elapsed) after the pass began"

step "Shift+Tab, Left: a pass at 23 starts; Ctrl+Q in the middle of it"
press shift+Tab Left
sleep 0.5
quit_program
echo "PASS"
