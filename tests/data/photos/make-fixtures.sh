#!/usr/bin/env bash
# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: CC0-1.0

# Remakes the photo fixtures of tst_photoformats: small synthetic pictures in
# HEIC, AVIF, WebP and TIFF (8 and more bits, alpha, grey, CMYK, turned,
# several pictures, a colour profile and a resolution, damaged), each readable
# one beside its reference: the pixels an independent decoder gives
# (heif-convert, dwebp, tiff2rgba or ImageMagick), as PNG. Committed, so that
# the tests need no encoder (the Windows build under Wine reads them too).
# Needs libheif-examples, webp, libtiff-tools, imagemagick, libheif-dev, python3 and
# qt6-base-dev. Run from anywhere: scripts nothing else calls.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"
rm -f ./*.heic ./*.avif ./*.webp ./*.tif ./*.png

gcc -O1 heifFixture.c -o "$tmp/heifFixture" $(pkg-config --cflags --libs libheif)
g++ -std=c++17 -fPIC iccProfile.cpp -o "$tmp/iccProfile" $(pkg-config --cflags --libs Qt6Gui)
"$tmp/iccProfile" "$tmp/p3.icc"

# The sources: quadrants of different colours (a turn shows), a gradient
# (a reduction from 16 bits shows), 40 x 24 pixels.
convert -size 40x24 xc: -fx 'i<w/2 ? (j<h/2 ? 0.1 : 0.5) : (j<h/2 ? 0.8 : 0.3)' \
  \( -size 40x24 gradient:'#204080-#e0c020' \) -compose blend -define compose:args=50 -composite \
  -depth 16 -type TrueColor "$tmp/rgb16.png"
convert "$tmp/rgb16.png" -depth 8 "$tmp/rgb8.png"
convert "$tmp/rgb8.png" \( -size 40x24 gradient:white-'#202020' \) -alpha off -compose copy_opacity -composite \
  "PNG32:$tmp/alpha.png"
convert "$tmp/rgb8.png" -colorspace Gray -type Grayscale "$tmp/grey.png"
convert "$tmp/rgb8.png" -profile "$tmp/p3.icc" -density 300 -units PixelsPerInch "$tmp/p3.png"

# HEIC and AVIF.
heif-enc -q 92 "$tmp/rgb8.png" -o heic-8bit.heic
heif-enc -q 92 -b 10 "$tmp/rgb16.png" -o heic-10bit.heic
heif-enc -q 92 "$tmp/alpha.png" -o heic-alpha.heic
heif-enc -q 92 "$tmp/grey.png" -o heic-grey.heic
heif-enc -q 92 "$tmp/p3.png" -o heic-p3.heic
heif-enc -q 92 "$tmp/rgb8.png" "$tmp/grey.png" "$tmp/alpha.png" -o heic-3-pictures.heic
"$tmp/heifFixture" heic-rotated.heic 40 24 6 0
"$tmp/heifFixture" heic-mirrored.heic 40 24 2 0
"$tmp/heifFixture" heic-exif-orientation.heic 40 24 1 6
heif-enc -A -q 92 "$tmp/rgb8.png" -o avif-8bit.avif
heif-enc -A -q 92 "$tmp/alpha.png" -o avif-alpha.avif
for file in *.heic *.avif; do heif-convert "$file" "${file%.*}.ref.png" >/dev/null; done
# heif-convert writes each picture of a file; the first one is the primary.
mv heic-3-pictures.ref-1.png heic-3-pictures.ref.png && rm heic-3-pictures.ref-[23].png
# 1200 x 1000: over the smallest megapixel limit, refused before decoding.
convert -size 1200x1000 xc:'#808080' "$tmp/large.png" && heif-enc -q 10 "$tmp/large.png" -o heic-1200x1000.heic
# Cut in its coded data: libheif refuses it, naming why.
head -c 700 heic-8bit.heic > heic-cut.heic
# The 1200 x 1000 picture whose ispe box claims 100 x 100 (at byte 300).
cp heic-1200x1000.heic heic-lying-ispe.heic
printf '\x00\x00\x00\x64\x00\x00\x00\x64' | dd of=heic-lying-ispe.heic bs=1 seek=300 conv=notrunc status=none
# heic-8bit.heic with the general brand mif1 as its major brand, which
# libheif answers "maybe" for.
cp heic-8bit.heic heic-mif1-brand.heic
printf 'mif1' | dd of=heic-mif1-brand.heic bs=1 seek=8 conv=notrunc status=none
# A colour description naming reserved colour primaries: libheif answers
# with an error, and a description to free.
"$tmp/heifFixture" heic-unknown-primaries.heic 40 24 1 0 unknown-primaries
# Odd sides cropped by a clean aperture (clap), once also turned. libheif
# writes the ispe after the clap, giving the cropped size; moved before it
# with the coded size (64 x 64), as the standard orders them, the boxes are
# the ones we apply. The references are libheif's own reading of them.
"$tmp/heifFixture" "$tmp/clap.heic" 41 25 1 0 clap
"$tmp/heifFixture" "$tmp/clap-turned.heic" 41 25 6 0 clap
heif-convert "$tmp/clap.heic" heic-clap.ref.png >/dev/null
heif-convert "$tmp/clap-turned.heic" heic-clap-turned.ref.png >/dev/null
python3 - "$tmp" <<'END'
import struct, sys
def standard_order(source, target):
    data = bytearray(open(source, "rb").read())
    ispe = data.index(b"ispe") + 8  # past the type and the full box's version and flags
    data[ispe:ispe + 8] = struct.pack(">II", 64, 64)
    entry = data.index(b"ipma") + 4 + 10  # past version, flags, entry count and the item's ID
    count = data[entry]
    given = data[entry + 1:entry + 1 + count]  # hvcC, clap, (irot), ispe, pixi
    data[entry + 1:entry + 1 + count] = given[:1] + given[-2:-1] + given[1:-2] + given[-1:]
    open(target, "wb").write(data)
standard_order(sys.argv[1] + "/clap.heic", "heic-clap.heic")
standard_order(sys.argv[1] + "/clap-turned.heic", "heic-clap-turned.heic")
END
# 10 bits a value, unmirrored and mirrored by imir: libheif 1.15 mirrors
# only 8-bit pictures and refuses the second.
"$tmp/heifFixture" heic-10bit-quadrants.heic 40 24 1 0 10bit
"$tmp/heifFixture" heic-10bit-mirrored.heic 40 24 2 0 10bit
# The same quadrants in AVIFs turned and mirrored by irot and imir as the
# EXIF orientations 1 (none), 2, 4, 5, 6 and 7 turn them: each shows as 1.
for orientation in 1 2 4 5 6 7; do
  "$tmp/heifFixture" "avif-orientation-$orientation.avif" 40 24 "$orientation" 0 avif
done
# Each chroma layout libheif decodes (4:2:0, 4:2:2, 4:4:4), full and
# limited range, RGB stored as it is (matrix 0), of odd sizes: heif-enc makes
# an odd-sized HEIC a grid of one 64 x 64 tile. Read into the filter's
# buffer, each must give the bytes of libheif's own RGB decoding.
convert "$tmp/rgb8.png" -crop 39x23+0+0 +repage "$tmp/odd.png"
heif-enc -q 80 "$tmp/odd.png" -o heic-420-odd.heic
heif-enc -q 80 -p chroma=422 "$tmp/odd.png" -o heic-422-odd.heic
heif-enc -q 80 -p chroma=444 "$tmp/odd.png" -o heic-444-odd.heic
heif-enc -q 80 --matrix_coefficients=1 --full_range_flag=0 "$tmp/odd.png" -o heic-limited-range.heic
heif-enc -L -p chroma=444 --matrix_coefficients=0 "$tmp/odd.png" -o heic-rgb-matrix.heic
heif-enc -A -q 80 -p chroma=422 "$tmp/odd.png" -o avif-422-odd.avif
heif-enc -A -q 80 -p chroma=444 --full_range_flag=0 "$tmp/odd.png" -o avif-444-limited.avif

# WebP.
cwebp -quiet -q 90 "$tmp/rgb8.png" -o webp-lossy.webp
cwebp -quiet -lossless -exact "$tmp/alpha.png" -o webp-alpha.webp
webpmux -set icc "$tmp/p3.icc" webp-lossy.webp -o webp-p3.webp
convert -delay 10 "$tmp/rgb8.png" "$tmp/grey.png" "$tmp/alpha.png" "$tmp/anim.gif"
gif2webp -quiet -lossy "$tmp/anim.gif" -o webp-3-frames.webp
for file in webp-lossy webp-alpha webp-p3; do dwebp -quiet "$file.webp" -o "$file.ref.png"; done
head -c 100 webp-lossy.webp > webp-cut.webp

# TIFF (uncompressed, so that a cut file still has rows to show).
convert "$tmp/rgb8.png" -type TrueColor -compress none tiff-8bit.tif
convert "$tmp/rgb8.png" -type Palette -compress none tiff-palette.tif
convert "$tmp/rgb16.png" -compress none tiff-16bit.tif
convert "$tmp/grey.png" -compress none tiff-grey.tif
convert "$tmp/alpha.png" -compress none tiff-alpha.tif
convert "$tmp/rgb8.png" -colorspace CMYK -compress none tiff-cmyk.tif
convert "$tmp/p3.png" -compress none tiff-p3.tif
convert "$tmp/rgb8.png" -type TrueColor -compress none tiff-rotated.tif && tiffset -s 274 6 tiff-rotated.tif
convert "$tmp/rgb8.png" "$tmp/grey.png" "$tmp/alpha.png" -compress none tiff-3-pages.tif
for file in tiff-8bit tiff-palette tiff-16bit tiff-grey tiff-alpha tiff-p3; do convert "$file.tif[0]" "$file.ref.png"; done
# libtiff's own conversion of CMYK, as Qt's reader uses it.
tiff2rgba tiff-cmyk.tif "$tmp/cmyk-rgba.tif" && convert "$tmp/cmyk-rgba.tif" -alpha off tiff-cmyk.ref.png
convert tiff-rotated.tif -auto-orient tiff-rotated.ref.png
convert "tiff-3-pages.tif[0]" tiff-3-pages.ref.png
# The rows come first, the directory last: cut in its colour map.
head -c 2500 tiff-palette.tif > tiff-cut.tif

ls -l
