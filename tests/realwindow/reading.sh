# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# shellcheck shell=bash
# What the real-window tests read back from the screen and the files, sourced
# by lib.sh and by the Windows leg's window tests: the canvas in a screenshot
# (of the window $main_window), the colours of a picture, and a file's type
# from its first bytes.

read_window_geometry() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$main_window")"
  win_x=$X win_y=$Y win_width=$WIDTH win_height=$HEIGHT
}

# longest_run IMAGE CROP AXIS: "start length colour" of the longest run of one
# colour along a one-pixel line of the image (AXIS x or y).
longest_run() {
  convert "$1" -crop "$2" +repage -depth 8 txt:- | awk -v axis="$3" '
    NR > 1 {
      split($1, xy, /[,:]/)
      position = (axis == "y") ? xy[2] : xy[1]
      if ($3 == previous && position == last + 1) run++
      else { runStart = position; run = 1 }
      if (run > best) { best = run; bestStart = runStart; bestColour = $3 }
      previous = $3; last = position
    }
    END { print bestStart, best, bestColour }'
}

# run_at IMAGE CROP AXIS POSITION: "start length colour" of the run of one
# colour that holds POSITION, along a one-pixel line of the image.
run_at() {
  convert "$1" -crop "$2" +repage -depth 8 txt:- | awk -v axis="$3" -v at="$4" '
    NR > 1 {
      split($1, xy, /[,:]/)
      position = (axis == "y") ? xy[2] : xy[1]
      if ($3 == previous && position == last + 1) run++
      else { if (found) exit; runStart = position; run = 1 }
      if (position == at) found = 1
      previous = $3; last = position
    }
    END { print runStart, run, previous }'
}

# find_canvas IMAGE: sets canvas_x/y/width/height (screen pixels) and
# canvas_colour from a screenshot where the canvas is one flat colour but for
# the lines of text in its middle (the empty canvas's hint), and fills the
# top of the window: across the window's middle, the run a seventh of the
# window's height from its top, above any text; then down the canvas 2 px
# from its left edge, where no text comes.
find_canvas() {
  local start length colour
  read_window_geometry
  local top=$((win_height * 3 / 20))
  read -r start length colour < <(run_at "$1" "${win_width}x1+${win_x}+$((win_y + top))" x $((win_width / 2)))
  canvas_x=$((win_x + start)) canvas_width=$length canvas_colour=$colour
  read -r start length colour < <(run_at "$1" "1x${win_height}+$((canvas_x + 2))+${win_y}" y "$top")
  canvas_y=$((win_y + start)) canvas_height=$length
}

canvas_crop() {
  echo "${canvas_width}x${canvas_height}+${canvas_x}+${canvas_y}"
}

# unique_colours IMAGE CROP
unique_colours() {
  convert "$1" -crop "$2" +repage -format '%k' info:
}

# colours IMAGE [CROP]: the image's distinct colours, one a line, sorted.
colours() {
  convert "$1" ${2:+-crop "$2" +repage} -depth 8 -format %c histogram:info:- |
    sed -n 's/.* \(#[0-9A-Fa-f]\{6\}\) .*/\1/p' | sort -u
}

# format_of FILE: what the file's first bytes say it is.
format_of() {
  case "$(head -c 4 "$1" | od -An -tx1 | tr -d ' \n')" in
    89504e47) echo PNG ;;
    ffd8ff*) echo JPEG ;;
    424d*) echo BMP ;;
    *) echo unknown ;;
  esac
}

# shows_middle_of FILE SHOT: whether the canvas in SHOT is FILE's pixels
# about their middle, within a pixel of it either way (the canvas centres an
# odd difference of sizes either way); sets `offset` to the crop's place.
shows_middle_of() {
  local file=$1 shot=$2 width height dx dy x y
  read -r width height < <(identify -format '%w %h' "$file")
  for dy in 0 -1 1; do
    for dx in 0 -1 1; do
      x=$(((width - canvas_width) / 2 + dx)) y=$(((height - canvas_height) / 2 + dy))
      convert "$file" -crop "${canvas_width}x${canvas_height}+${x}+${y}" +repage "$work/.middle-file.png"
      convert "$shot" -crop "$(canvas_crop)" +repage "$work/.middle-shot.png"
      if [ "$(compare -metric AE "$work/.middle-file.png" "$work/.middle-shot.png" null: 2>&1 || true)" = 0 ]; then
        offset="$x $y"
        return 0
      fi
    done
  done
  return 1
}
