#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# The window at 100 %, 150 % and 200 % display scaling (QT_SCALE_FACTOR), at
# its own minimum size: the canvas keeps at least 160 x 120 (logical)
# pixels, and it shows the picture sampled at the screen's own pixels: only
# colours of the full result appear on screen (no pixel blended by scaling),
# and at 200 % the picture is not made of 2 x 2 blocks as an enlarged
# half-size sample would be.
source "$(dirname "$0")/lib.sh"

# Fine detail everywhere, so that sampling at logical pixels would show; a
# PPM, which names no colour space that the screen would convert.
photo="$work/detail.ppm"
convert -size 1000x700 xc: +noise Random -blur 0x1.2 -fill '#f0d020' -draw 'circle 500,350 500,150' "$photo"

# window_minimum: "WIDTH HEIGHT", the minimum size the window asks the
# window manager for.
window_minimum() {
  xprop -id "$main_window" WM_NORMAL_HINTS |
    sed -n 's/.*program specified minimum size: \([0-9]*\) by \([0-9]*\).*/\1 \2/p'
}

start_display
for scale in 1 1.5 2; do
  step "display scaling $scale"
  export QT_SCALE_FACTOR=$scale
  start_program
  read -r min_width min_height < <(window_minimum)
  [ -n "$min_width" ] || fail "the window states no minimum size"
  xdotool windowsize --sync "$main_window" "$min_width" "$min_height"
  sleep 0.5
  shot=$(screenshot "scaling-$scale-minimum")
  find_canvas "$shot"
  step "minimum ${min_width}x${min_height}: canvas $(canvas_crop)"
  awk -v w="$canvas_width" -v h="$canvas_height" -v s="$scale" 'BEGIN { exit !(w >= 160 * s && h >= 120 * s) }' ||
    fail "at its minimum size the canvas is ${canvas_width}x${canvas_height} px, less than 160x120 at $scale"
  [ "$canvas_colour" = "$shadow_colour" ] || fail "the canvas at minimum size is $canvas_colour"

  # Within the screen at every scale.
  xdotool windowsize --sync "$main_window" 1200 1000
  sleep 0.5
  find_canvas "$(screenshot "scaling-$scale-empty")"
  open_picture "$photo" 30
  press ctrl+s
  dialog=$(find_window '^Save Image$')
  focus "$dialog"
  press Return
  wait_closed "$dialog"
  wait_until 20 "the saved result" test -s "$work/detail-cartoon.png"
  shot=$(screenshot "scaling-$scale-picture")
  crop=$(canvas_crop)
  colours "$shot" "$crop" >"$work/shown-colours"
  colours "$work/detail-cartoon.png" >"$work/result-colours"
  [ "$(wc -l <"$work/shown-colours")" -gt 50 ] || fail "at $scale the canvas shows no picture"
  extra=$(comm -23 "$work/shown-colours" "$work/result-colours" | wc -l)
  [ "$extra" -eq 0 ] || fail "at $scale the canvas shows $extra colours the result does not have: scaled, not sampled"
  step "the canvas at $crop shows $(wc -l <"$work/shown-colours") of the result's colours, no other"
  if [ "$scale" = 2 ]; then
    convert "$shot" -crop "$crop" +repage "$work/canvas.png"
    convert "$work/canvas.png" -sample 50% -sample 200% "$work/blocks.png"
    blocky=$(compare -metric AE "$work/canvas.png" "$work/blocks.png" null: 2>&1 || true)
    [ "$blocky" != 0 ] || fail "at 200 % the canvas shows 2x2 blocks: sampled at logical pixels"
    step "at 200 % the canvas is not 2x2 blocks ($blocky pixels differ from them)"
  fi
  rm -f "$work/detail-cartoon.png"
  quit_program
done
echo "PASS"
