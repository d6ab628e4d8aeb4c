#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Draws the MoxelFilter icon with ImageMagick: a picture in the program's own
# look, flat colour areas with black outlines: a sky in two bands of
# brightness, as the quantization leaves it, a sun and two hills.
# Writes the hicolor PNGs (16, 32, 48, 256 px) and moxelfilter.ico (16 and
# 32 px in 16 colours, 48 and 256 px in full colour with alpha, for Windows
# at 150 % and 200 % display scaling and its large icon views) next to this
# script. The outputs are committed; run this
# again only after changing the design.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# draw SIZE OUTLINE_PX OUTPUT [extra convert options]
# The design lives in a 256-unit square; the outline keeps its pixel width at
# every size, so a 16 px icon still has one crisp black pixel of ink.
draw() {
  local size=$1 outline=$2 output=$3
  shift 3
  local scale stroke
  scale=$(awk "BEGIN { print $size / 256 }")
  stroke=$(awk "BEGIN { print $outline * 256 / $size }")
  # At 16 px the sun is a plain yellow disc (an outline would swallow it)
  # and the corners are tighter.
  local sunInk="stroke black" sunEdge=46
  [ "$size" -lt 32 ] && sunInk="stroke none" sunEdge=36
  local frame="roundrectangle 12,12 243,243 $((size < 32 ? 16 : 36)),$((size < 32 ? 16 : 36))"
  convert -size "${size}x${size}" xc:none "$@" \
    -draw "scale $scale,$scale
           fill #4fb3e8 rectangle 0,0 256,96
           fill #8fd6f5 rectangle 0,96 256,256
           stroke black stroke-width $stroke stroke-linejoin round
           $sunInk fill #ffd23c circle 176,84 176,$sunEdge stroke black
           fill #3f9a3a path 'M -20,186 C 50,118 120,116 176,176 L 176,270 L -20,270 Z'
           fill #8fd14f path 'M 76,270 C 112,160 190,136 276,164 L 276,270 Z'" \
    \( -size "${size}x${size}" xc:black "$@" -fill white -draw "scale $scale,$scale $frame" \) \
    -alpha off -compose CopyOpacity -composite -compose Over \
    -draw "scale $scale,$scale fill none stroke black stroke-width $stroke $frame" \
    -depth 8 "$output"
}

draw 256 8 moxelfilter-256.png
draw 48 2 moxelfilter-48.png
draw 32 1.5 moxelfilter-32.png
draw 16 1 moxelfilter-16.png +antialias  # crisp pixels read better than blur at this size

# The Windows icon: the two small sizes in 16 colours each, no dithering;
# the large ones as drawn above (the 256 px one is stored as PNG data).
draw 32 1.5 "$work/ico-32.png" +antialias
draw 16 1 "$work/ico-16.png" +antialias
cp moxelfilter-48.png "$work/ico-48.png"
cp moxelfilter-256.png "$work/ico-256.png"
convert "$work/ico-16.png" "$work/ico-32.png" +dither -colors 16 "$work/ico-48.png" "$work/ico-256.png" \
  moxelfilter.ico
