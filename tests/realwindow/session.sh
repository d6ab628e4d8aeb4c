#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# A whole session as a person has it: open a photo by typing its path into the
# Open dialog, move a slider from the keyboard, save the result by typing a
# name into the Save dialog, read the help and close it, quit with Ctrl+Q.
source "$(dirname "$0")/lib.sh"

# A photo-like JPEG, 637 px wide: the filter works at 640 columns, and the
# saved result has the photo's 637.
mkdir -p "$work/images"
photo="$work/images/photo.jpg"
convert -size 637x480 gradient:'#d04020'-'#2040c0' \
  -fill '#f0d020' -draw 'circle 320,240 320,120' \
  -fill '#20a040' -draw 'rectangle 40,40 200,160' \
  -fill white -draw 'polygon 450,400 600,300 620,460' \
  -quality 92 "$photo"

start_display
start_program
check_empty_window "$(screenshot session-1-empty)"

step "Ctrl+O, type the photo's path, Return"
open_picture "$photo" 20
opened=$(screenshot session-2-opened)
step "the canvas shows the filtered photo ($(unique_colours "$opened" "$(canvas_crop)") colours)"

step "Tab twice to the edge threshold slider, PageUp twice"
press Tab Tab Prior Prior
wait_until 10 "the canvas to change with the edge threshold" canvas_differs_from "$opened"
moved=$(screenshot session-3-slider)
panel_y=$((canvas_y + canvas_height + 24))
half=$((canvas_width / 2))
# The panel's lower left holds the edge threshold slider and its value; its
# right half (colour sigma, quantization, levels) has nothing to change.
[ "$(differing_pixels "$opened" "$moved" "${half}x100+${canvas_x}+$((panel_y + 100))")" != 0 ] ||
  fail "the edge threshold slider and its value label did not change"
[ "$(differing_pixels "$opened" "$moved" "${half}x200+$((canvas_x + half))+${panel_y}")" = 0 ] ||
  fail "the right half of the panel changed, though only the edge threshold was moved"

step "Ctrl+S, type a .png name, Return"
result="$work/result.png"
press ctrl+s
dialog=$(answer_file_dialog 'Save Image' "$result")
wait_closed "$dialog"
wait_until 10 "the saved file" test -s "$result"
magic=$(head -c 8 "$result" | od -An -tx1 | tr -d ' \n')
[ "$magic" = "89504e470d0a1a0a" ] || fail "the saved file does not start like a PNG: $magic"
size=$(identify -format '%wx%h' "$result")
[ "$size" = "637x480" ] || fail "the saved result is $size, expected the photo's 637x480"
step "saved a PNG of $size"

step "Ctrl+H, read the help, Return"
focus "$main_window"
press ctrl+h
help=$(find_window '^How to use the Moxel Filter$')
screenshot session-4-help >/dev/null
focus "$help"
press Return
wait_closed "$help"
program_alive || fail "the program ended after the help box"

quit_program
echo "PASS"
