#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Where the Open and Save dialogs start and what Save offers, as a person
# finds out by typing bare names into them: started in a folder without
# "images", the dialogs open in the Pictures folder; a photo opened from the
# command line moves them to its folder, where Ctrl+S, Return writes
# "<photo>-cartoon.png" beside it; a typed .jpg name gives a JPEG whatever
# type the list shows; a save elsewhere moves the dialogs there.
source "$(dirname "$0")/lib.sh"

home="$work/home"
mkdir -p "$home/Pictures" "$work/camera roll" "$work/exports" "$work/start"
picture() {
  convert -size "$2" gradient:'#d04020'-'#2040c0' \
    -fill '#f0d020' -draw 'circle 100,80 100,30' \
    -fill white -draw 'polygon 150,120 190,90 200,150' "$1"
}
picture "$home/Pictures/sample.png" 240x160
photo="$work/camera roll/IMG 0042.holiday.jpg"
picture "$photo" 241x161

# save_typing TEXT: Ctrl+S, TEXT typed over the offered name (nothing typed:
# the offered name as it is), Return.
save_typing() {
  local dialog
  focus "$main_window"
  press ctrl+s
  dialog=$(find_window '^Save Image$')
  focus "$dialog"
  if [ -n "$1" ]; then
    press ctrl+a
    type_text "$1"
  fi
  press Return
  wait_closed "$dialog"
}

start_display
export HOME="$home"
unset XDG_CONFIG_HOME
program_directory="$work/start" # no "images" there
start_program
check_empty_window "$(screenshot dialogs-1-empty)"

step "Ctrl+O in a folder without images: the Pictures folder, no name typed; 'sample.png' opens"
open_picture sample.png 20
screenshot dialogs-2-sample >/dev/null
quit_program

step "started with a photo (as 'Open with' starts it): Ctrl+S, Return writes beside it"
start_program "$photo"
wait_until 20 "the photo on the canvas" canvas_shows_picture
save_typing ""
offered="$work/camera roll/IMG 0042.holiday-cartoon.png"
wait_until 20 "the offered name written" test -s "$offered"
[ "$(format_of "$offered")" = PNG ] || fail "the offered name holds $(format_of "$offered")"
[ "$(identify -format '%wx%h' "$offered")" = 241x161 ] || fail "the saved picture is not the result"
step "wrote '$(basename "$offered")' beside the photo"

step "a name typed with .jpg, PNG in the type list: a JPEG of that name"
save_typing "typed name.jpg"
wait_until 20 "typed name.jpg" test -s "$work/camera roll/typed name.jpg"
[ "$(format_of "$work/camera roll/typed name.jpg")" = JPEG ] || fail "typed name.jpg is not a JPEG"
[ ! -e "$work/camera roll/typed name.jpg.png" ] || fail "a .png was appended to the typed name"

step "saved into another folder: both dialogs start there"
save_typing "$work/exports/first.bmp"
wait_until 20 "first.bmp" test -s "$work/exports/first.bmp"
[ "$(format_of "$work/exports/first.bmp")" = BMP ] || fail "first.bmp is not a BMP"
save_typing "second.png"
wait_until 20 "second.png in the folder saved to last" test -s "$work/exports/second.png"
cp "$home/Pictures/sample.png" "$work/exports/other.png"
focus "$main_window"
shown=$(screenshot dialogs-3-photo)
open_picture other.png 20
wait_until 20 "the other picture on the canvas" canvas_differs_from "$shown"
save_typing ""
wait_until 20 "other-cartoon.png" test -s "$work/exports/other-cartoon.png"

quit_program
echo "PASS"
