#!/usr/bin/env bash
# Whether two builds of macpaint make the same MacPaint files: every input
# below, in every format encode reads, times every placement, adjustment and
# dither below, is encoded by OLD and by NEW, and the two runs must agree
# byte for byte in the file written, the exit status and the messages. For
# a change that must not alter any output (rows streamed from the readers
# to the page in place of whole rasters, say): build the commit before it
# and the one after, then
#
#   bash bench/stream_identity.sh OLD/bin/macpaint NEW/bin/macpaint
#
# The inputs are made here with ImageMagick's convert and netpbm, at sizes
# smaller and larger than the 576 x 720 page, grey and colour, 1-bit, 16-bit,
# gamma'd and with alpha, interlaced and progressive, damaged and cut short.
# FIXTURES (default ../shared/fixtures beside the source tree) adds a real
# MacPaint file as an input, and the real files to a contact sheet made by
# both (the sheet shrinks pages through the same resampler). Prints the
# cases that differ and the counts (KEEP=1 also each refusal's message);
# exits non-zero if any differs.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OLD_MACPAINT NEW_MACPAINT" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixtures=${FIXTURES:-$root/../shared/fixtures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in="$work/in"
mkdir "$in" "$work/old" "$work/new"

# A picture of $1 x $2 with soft gradients, hard edges and fine detail, as a
# 16-bit PPM: every other input is made from one of these.
base() {
    convert -size "$1x$2" -seed 7 plasma:fractal \
        \( -size "$1x$2" pattern:checkerboard \) -compose multiply -composite \
        -depth 16 "ppm:$3"
}
sizes="120x90 576x720 577x300 300x721 1000x1300 700x2000"
for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    b="$in/base-$size.ppm"
    base "$w" "$h" "$b"
    s="$in/$size"
    pamdepth 255 "$b" > "$s.ppm"
    ppmtopgm "$s.ppm" > "$s-grey.pgm"
    pamditherbw "$s-grey.pgm" 2> /dev/null | pamtopnm > "$s-bits.pbm"
    pnmtoplainpnm "$s.ppm" > "$s-plain.ppm"
    pnmtoplainpnm "$s-grey.pgm" > "$s-plain.pgm"
    pnmtoplainpnm "$s-bits.pbm" > "$s-plain.pbm"
    ppmtopgm "$b" > "$s-grey16.pgm"
    pnmtopng "$s.ppm" > "$s.png"
    pnmtopng "$s-grey.pgm" > "$s-grey.png"
    pnmtopng "$s-bits.pbm" > "$s-bits.png"
    pnmtopng "$b" > "$s-16bit.png"
    pnmtopng -gamma 0.7 "$s.ppm" > "$s-gamma.png"
    pnmtopng -interlace "$s.ppm" > "$s-interlaced.png"
    convert "$s.ppm" \( -size "${h}x$w" gradient: -rotate 90 \) -alpha off \
        -compose copy_opacity -composite "png:$s-alpha.png"
    convert "$s.ppm" -colors 16 "png8:$s-palette.png"
    pnmtojpeg --quality 85 "$s.ppm" > "$s.jpg"
    pnmtojpeg "$s-grey.pgm" > "$s-grey.jpg"
    pnmtojpeg --progressive "$s.ppm" > "$s-progressive.jpg"
    convert "$s.ppm" -colorspace CMYK "jpg:$s-cmyk.jpg"
    pamtogif "$s-grey.pgm" > "$s.gif" 2> /dev/null
    pnmtotiff -lzw "$s.ppm" > "$s.tif" 2> /dev/null
    pnmtotiff -g4 "$s-bits.pbm" > "$s-g4.tif" 2> /dev/null
    convert "$s.ppm" -orient BottomRight "tif:$s-bottom.tif"
    cwebp -quiet -q 80 "$s.png" -o "$s.webp"
    ppmtobmp "$s.ppm" > "$s.bmp" 2> /dev/null
    ppmtobmp "$s-bits.pbm" > "$s-bits.bmp" 2> /dev/null
    rm "$b"
done
# One large picture of each streamed kind.
base 4000 4000 "$in/base-big.ppm"
pamdepth 255 "$in/base-big.ppm" > "$in/big.ppm"
rm "$in/base-big.ppm"
ppmtopgm "$in/big.ppm" > "$in/big-grey.pgm"
pnmtopng "$in/big.ppm" > "$in/big.png"
pnmtojpeg "$in/big.ppm" > "$in/big.jpg"
# Damaged and cut short midway: the message must be the same, and nothing
# written.
for f in "$in/1000x1300.png" "$in/1000x1300.jpg" "$in/1000x1300.ppm" "$in/1000x1300-bits.pbm"; do
    name=$(basename "$f")
    head -c $(($(stat -c %s "$f") / 2)) "$f" > "$in/cut-$name"
done
python3 - "$in/1000x1300.png" "$in/damaged.png" "$in/cut-between-chunks.png" <<'EOF'
import struct
import sys
data = bytearray(open(sys.argv[1], "rb").read())
# Cut after the first chunk that ends past halfway: the chunks walk whole,
# and libpng runs out of image data part way down.
at = 8
while at < len(data) // 2:
    at += 12 + struct.unpack(">I", data[at:at + 4])[0]
open(sys.argv[3], "wb").write(data[:at])
data[len(data) // 2] ^= 0xFF  # an IDAT byte: its CRC no longer holds
open(sys.argv[2], "wb").write(data)
EOF
# A plain PGM with a sample past its maximum about halfway down.
pnmtoplainpnm "$in/1000x1300-grey.pgm" |
    awk 'NR == 40000 { $5 = 256 } { print }' > "$in/over-maximum.pgm"
if [ -f "$fixtures/arcollector_CHRISTIE.MAC" ]; then
    cp "$fixtures/arcollector_CHRISTIE.MAC" "$in/real.mac"
fi

options=(
    ""
    "--fit"
    "--stretch"
    "--scale 2"
    "--scale 7"
    "--offset 10,20"
    "--offset -300,-400"
    "--offset 570,715"
    "--offset 5000,0"
    "--fit --offset -100,50"
    "--stretch --dither atkinson"
    "--dither ordered"
    "--dither threshold=100"
    "--dither threshold=0"
    "--levels 20,230,0.7 --invert"
    "--plain --fit --dither ordered"
    "--scale 3 --offset -7,-11 --invert"
)

cases=0
differ=0
refused=0
for input in "$in"/*; do
    for option in "${options[@]}"; do
        cases=$((cases + 1))
        for side in old new; do
            program=${!side}
            rm -f "$work/$side/x.mac"
            status=0
            # From the side's own folder, so that messages naming the
            # output name the same file.
            # shellcheck disable=SC2086 # the options are words
            (cd "$work/$side" && "$program" encode "$input" -o x.mac $option \
                > out.txt 2> err.txt) || status=$?
            echo "$status" > "$work/$side/status.txt"
        done
        same=yes
        for part in status.txt out.txt err.txt; do
            cmp -s "$work/old/$part" "$work/new/$part" || same=no
        done
        if [ -f "$work/old/x.mac" ] || [ -f "$work/new/x.mac" ]; then
            cmp -s "$work/old/x.mac" "$work/new/x.mac" || same=no
        fi
        [ "$(cat "$work/old/status.txt")" -eq 0 ] || refused=$((refused + 1))
        if [ "$same" = no ]; then
            differ=$((differ + 1))
            echo "differs: $(basename "$input") $option"
        fi
        if [ -n "${KEEP:-}" ] && [ "$(cat "$work/old/status.txt")" -ne 0 ]; then
            echo "refused: $(basename "$input") $option: $(head -1 "$work/old/err.txt")"
        fi
    done
done
# The contact sheet shrinks pages through the same resampler: a sheet of the
# real files and of pages made above.
pages=()
for picture in "$fixtures"/*; do
    case $picture in *.pbm | *.md | *.tsv) ;; *) pages+=("$picture") ;; esac
done
for size in $sizes; do
    "$new" encode "$in/$size.jpg" -o "$work/page-$size.mac"
    pages+=("$work/page-$size.mac")
done
for side in old new; do
    program=${!side}
    "$program" sheet "${pages[@]}" -o "$work/$side/sheet.png" --columns 7 2> "$work/$side/err.txt" || true
done
cases=$((cases + 1))
if ! cmp -s "$work/old/sheet.png" "$work/new/sheet.png" ||
    ! cmp -s "$work/old/err.txt" "$work/new/err.txt"; then
    differ=$((differ + 1))
    echo "differs: the sheet of ${#pages[@]} pages"
fi

echo "stream_identity: $cases cases ($refused refused by both, as they must be), $differ differ"
[ "$differ" -eq 0 ]
