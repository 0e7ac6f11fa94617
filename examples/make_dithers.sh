#!/usr/bin/env bash
# Makes examples/dithers.png, the README's picture: the photo-like scene
# that make_photo renders, then the pages `macpaint encode` makes of it with
# each dither (floyd-steinberg, atkinson, ordered, threshold), decoded back
# and shown at their own pixels. The build's `dithers_picture` target runs
# it; it needs ImageMagick's convert.
#
# Usage: make_dithers.sh BIN_DIR OUT
set -euo pipefail
bin=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/make_photo" "$work/photo.pgm"
read -r width height < <(sed -n 2p "$work/photo.pgm")
# A picture that fits the page is placed 1:1 in its middle.
crop="${width}x${height}+$(((576 - width) / 2))+$(((720 - height) / 2))"

panels=("$work/photo.pgm")
for dither in floyd-steinberg atkinson ordered threshold; do
    "$bin/macpaint" encode "$work/photo.pgm" --dither "$dither" -o "$work/$dither.mac"
    "$bin/macpaint" decode "$work/$dither.mac" -o "$work/$dither.pbm"
    convert "$work/$dither.pbm" -crop "$crop" +repage "$work/$dither.pgm"
    panels+=("$work/$dither.pgm")
done
convert "${panels[@]}" -bordercolor white -border 4 +append -colorspace Gray -depth 8 -strip \
    -define png:compression-level=9 "$out"
