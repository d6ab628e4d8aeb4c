#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

# Makes small test pictures in the formats the Windows build reads through
# the codecs shipped with it, from one PNG, with Debian's own encoders:
# lossless WebP with alpha and lossy WebP (cwebp), 8-bit TIFF (LZW) and 16-bit
# TIFF (Deflate, through zlib) with ImageMagick, HEIC and AVIF (heif-enc).
# Each has a name of its own, since the programs name their outputs after the
# pictures' base names.
#   scripts/windows/make-format-pictures.sh <picture.png> <folder>
set -euo pipefail
source=$1
folder=$2

need() { # command, Debian package
  command -v "$1" >/dev/null || { echo "FAIL test pictures: no $1 (Debian package $2)" >&2; exit 1; }
}
need cwebp webp
need convert imagemagick
need heif-enc libheif-examples

mkdir -p "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
read -r width height < <(identify -format '%w %h\n' "$source")
# Alpha that runs from opaque to clear across the picture.
convert "$source" \( -size "${height}x${width}" gradient: -rotate 90 \) -alpha off \
  -compose CopyOpacity -composite "PNG32:$work/alpha.png"

cwebp -quiet -lossless -exact "$work/alpha.png" -o "$folder/webp-lossless-alpha.webp"
cwebp -quiet -q 80 "$source" -o "$folder/webp-lossy.webp"
convert "$source" -depth 8 -compress LZW "$folder/tiff-8bit.tif"
convert "$source" -depth 16 -compress Zip "$folder/tiff-16bit.tiff"
# 8 bits a channel: from a 16-bit PNG, heif-enc -A stops in libaom's assertion.
convert "$source" -depth 8 "PNG24:$work/rgb8.png"
heif-enc --quality 80 -o "$folder/heic-photo.heic" "$work/rgb8.png" >/dev/null
heif-enc -A --quality 80 -o "$folder/avif-photo.avif" "$work/rgb8.png" >/dev/null
