#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Opened as a file manager opens it: `moxelfilter PICTURE`. The picture, a
# photo whose left part is transparent (black stored under it), is on the
# canvas at start with that part white; Ctrl+S and a name without a suffix
# save a compressed PNG under the name plus ".png".
source "$(dirname "$0")/lib.sh"

picture="$work/logo photo.png"
convert -size 637x480 gradient:'#d04020'-'#2040c0' \
  -fill '#f0d020' -draw 'circle 320,240 320,120' \
  -fill '#20a040' -draw 'rectangle 300,40 460,160' \
  \( -size 200x480 xc:'rgba(0,0,0,0)' \) -geometry +0+0 -compose copy -composite \
  "$picture"
[ "$(identify -format '%[channels]' "$picture")" = srgba ] || fail "the fixture has no alpha channel"

start_display

step "first without a picture, to find the canvas"
start_program
check_empty_window "$(screenshot desktop-1-empty)"
quit_program

step "moxelfilter '$picture'"
start_program "$picture"
wait_until 20 "the picture on the canvas" canvas_shows_picture
shown=$(screenshot desktop-2-opened)
# The transparent left part (200 of 637 columns) shows white, not black.
left=$(convert "$shown" -crop "1x1+$((canvas_x + canvas_width * 100 / 637))+$((canvas_y + canvas_height / 2))" \
  +repage -format '%[fx:int(255*min(r,min(g,b)))]' info:)
[ "$left" -ge 200 ] || fail "the transparent part of the picture shows dark ($left), not white"
step "the picture is on the canvas, its transparent part white ($left)"

step "Ctrl+S, type a name without a suffix, Return"
press ctrl+s
dialog=$(find_window '^Save Image$')
screenshot desktop-3-save-dialog >/dev/null
focus "$dialog"
type_text "$work/cartoon"
press Return
wait_closed "$dialog"
wait_until 10 "cartoon.png" test -s "$work/cartoon.png"
[ ! -e "$work/cartoon" ] || fail "a file named cartoon without a suffix was written"
magic=$(head -c 8 "$work/cartoon.png" | od -An -tx1 | tr -d ' \n')
[ "$magic" = "89504e470d0a1a0a" ] || fail "cartoon.png does not start like a PNG: $magic"
size=$(identify -format '%wx%h' "$work/cartoon.png")
[ "$size" = "637x480" ] || fail "the saved result is $size, expected the photo's 637x480"
bytes=$(stat -c %s "$work/cartoon.png")
[ "$bytes" -le $((637 * 480 * 3 / 2)) ] || fail "cartoon.png is $bytes bytes: not compressed"
saved_left=$(convert "$work/cartoon.png" -crop 1x1+100+240 +repage -format '%[fx:int(255*min(r,min(g,b)))]' info:)
[ "$saved_left" -ge 200 ] || fail "the saved picture's transparent part is dark ($saved_left)"
step "saved cartoon.png: PNG, $size, $bytes bytes, transparent part white"

quit_program
echo "PASS"
