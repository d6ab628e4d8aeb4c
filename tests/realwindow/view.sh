#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Looking closely as a person does, with the keys and the wheel: Ctrl+1 shows
# the result's own pixels about its middle (the batch tool's file, cropped),
# \ the photo's own pixels in the same place and \ again the result; Ctrl+0
# shows the whole photo in its shape with margins in the window's colour; the
# wheel zooms in and back out to that view; dragging moves the picture.
#   view.sh MOXELFILTER MOXELFILTER_BATCH
source "$(dirname "$0")/lib.sh"
batch=$(realpath "${2:?"usage: $0 PATH_TO_MOXELFILTER PATH_TO_MOXELFILTER_BATCH"}")

mkdir -p "$work/images"
photo="$work/images/photo.png"
# Without the gamma and chromaticity chunks ImageMagick writes by default,
# which Qt reads as a colour space of their own and the canvas converts.
convert -size 1201x901 gradient:'#d04020'-'#2040c0' \
  -fill '#f0d020' -draw 'circle 600,450 600,250' \
  -fill '#20a040' -draw 'rectangle 80,60 420,330' \
  -fill white -draw 'polygon 800,700 1100,500 1150,860' \
  -fill '#303030' -draw 'rectangle 560,420 640,480' \
  -define png:exclude-chunks=gAMA,cHRM,sRGB,bKGD,date,time "PNG24:$photo"
"$batch" -o "$work/out" "$photo" >/dev/null 2>&1 || fail "the batch tool could not filter the photo"
result="$work/out/photo.png"

start_display
start_program
find_canvas "$(screenshot view-1-empty)"
step "Ctrl+O, the photo"
open_picture "$photo" 30
stretched=$(screenshot view-2-stretched)

step "Ctrl+1 with the pointer off the canvas: the result's middle, pixel for pixel"
xdotool mousemove "$((win_x + 5))" "$((win_y + win_height - 5))"
press ctrl+1
wait_until 10 "the actual pixels" canvas_differs_from "$stretched"
actual=$(screenshot view-3-actual-pixels)
shows_middle_of "$result" "$actual" || fail "at actual pixels the canvas is not the result's middle"
step "the canvas shows the result from $offset"

step "\\: the photo's own pixels in the same place"
press backslash
wait_until 10 "the original" canvas_differs_from "$actual"
original=$(screenshot view-4-original)
shows_middle_of "$photo" "$original" || fail "the original is not the photo's middle"

step "\\ again: the result"
press backslash
wait_until 10 "the result again" canvas_same_as "$actual"

step "Ctrl+0: the whole photo in its shape, margins in the window's colour"
press ctrl+0
wait_until 10 "the fitted view" canvas_differs_from "$actual"
fitted=$(screenshot view-5-fitted)
# 1201 x 901 in a wider canvas: margins left and right.
read -r _ _ colour < <(longest_run "$fitted" "1x${canvas_height}+$((canvas_x + 1))+${canvas_y}" y)
[ "$colour" != "$shadow_colour" ] || fail "the fitted view's margin is the shadow colour"
[ "$(unique_colours "$fitted" "1x${canvas_height}+$((canvas_x + 1))+${canvas_y}")" -eq 1 ] ||
  fail "the fitted view's left margin is not one flat colour"

step "the wheel over the canvas: two steps in, two steps out"
xdotool mousemove "$((canvas_x + canvas_width / 3))" "$((canvas_y + canvas_height / 3))"
xdotool click 4 click 4
wait_until 10 "the zoomed view" canvas_differs_from "$fitted"
screenshot view-6-wheel >/dev/null
xdotool click 5 click 5
wait_until 10 "the fitted view again" canvas_same_as "$fitted"

step "Ctrl+1, then a drag of 100 x 60 px: the picture follows the pointer"
xdotool mousemove "$((win_x + 5))" "$((win_y + win_height - 5))"
press ctrl+1
wait_until 10 "the actual pixels" canvas_same_as "$actual"
read -r from_x from_y <<<"$offset"
xdotool mousemove "$((canvas_x + canvas_width / 2))" "$((canvas_y + canvas_height / 2))"
xdotool mousedown 1 mousemove_relative -- -50 -30 mousemove_relative -- -50 -30 mouseup 1
wait_until 10 "the dragged view" canvas_differs_from "$actual"
dragged=$(screenshot view-7-dragged)
convert "$result" -crop "${canvas_width}x${canvas_height}+$((from_x + 100))+$((from_y + 60))" +repage "$work/.file.png"
convert "$dragged" -crop "$(canvas_crop)" +repage "$work/.shot.png"
[ "$(compare -metric AE "$work/.file.png" "$work/.shot.png" null: 2>&1 || true)" = 0 ] ||
  fail "after the drag the canvas is not the result 100 x 60 px further on"

quit_program
