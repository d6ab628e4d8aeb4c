#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Files that are no pictures, chosen in the real Open dialog after a good
# photo: each one is answered by a box, Return dismisses it, the program keeps
# running and the photo stays on the canvas pixel for pixel. Among them a
# named pipe whose writer never writes: opening it would never return.
source "$(dirname "$0")/lib.sh"

images="$work/images"
mkdir -p "$images"
photo="$images/photo.jpg"
convert -size 400x300 gradient:'#30a0d0'-'#d0c040' \
  -fill '#802080' -draw 'circle 200,150 200,60' -quality 92 "$photo"
: >"$images/empty.png"
echo "These are notes, not a picture." >"$images/notes.png"
convert -seed 3 -size 300x200 plasma:fractal "$work/whole.png"
head -c "$(($(stat -c %s "$work/whole.png") / 3))" "$work/whole.png" >"$images/truncated.png"
mkfifo "$images/pipe.png"
# The writer blocks until a reader opens the pipe, then writes nothing. It is
# no child of this shell (the cleanup waits for those), holds none of the
# test's output (CTest waits for that to close) and ends by itself.
(timeout 200 sh -c 'exec sleep 200 >"$1"' sh "$images/pipe.png" </dev/null >/dev/null 2>&1 & echo $! >"$work/writer.pid")

start_display
start_program
find_canvas "$(screenshot badfiles-empty)"

step "open the good photo first"
open_picture "$photo" 20
before=$(screenshot badfiles-photo)

# The program's own box for a file it cannot read.
answer_unreadable() {
  local box
  box=$(find_window '^Moxel Filter$')
  screenshot "badfiles-box-${1%.png}" >/dev/null
  focus "$box"
  press Return
  wait_closed "$box"
}

for name in empty.png notes.png truncated.png pipe.png missing.png; do
  step "Ctrl+O, $name, Return"
  focus "$main_window"
  press ctrl+o
  dialog=$(answer_file_dialog 'Open Image' "$images/$name")
  if [ "$name" = missing.png ]; then
    # Qt's own dialog refuses a name that does not exist with a warning box of
    # its own, under the dialog's caption; after it the user cancels.
    warning=$(find_window '^Open Image$' "$dialog")
    screenshot "badfiles-box-${name%.png}" >/dev/null
    focus "$warning"
    press Return
    wait_closed "$warning"
    focus "$dialog"
    press Escape
    wait_closed "$dialog"
  else
    wait_closed "$dialog"
    answer_unreadable "$name"
  fi
  program_alive || fail "the program ended after $name"
  focus "$main_window"
  wait_until 10 "the photo to be back on the canvas after $name" canvas_same_as "$before"
done

quit_program
kill "$(cat "$work/writer.pid")" 2>/dev/null || true
echo "PASS"
