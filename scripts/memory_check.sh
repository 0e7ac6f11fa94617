#!/usr/bin/env bash
# The memory bounds of macpaint encode's readers and of the container
# readers of list and decode, measured: each input below must be refused with
# its reason and with a peak resident memory under its bound, as
# /usr/bin/time -v reports it.
#   - the files of tests/cli/hostile_inputs.cpp (written by
#     make_hostile_inputs): small files whose headers claim far more pixels
#     (or chunk bytes) than they hold, one or more for each format encode
#     reads, under 50 MB; and small files claiming 16384 x 16384 pixels that
#     their bytes could hold by number alone (zeros or junk after a valid
#     header, a valid 1-bit PNG of 32 KB), under 64 MB, the default
#     --memory-limit with the program around it;
#   - /dev/zero and an endless pipe (yes), which are no image at all, under
#     50 MB;
#   - converted under 64 MB, a picture for each reader that needs
#     nearly all of the default --memory-limit (48 MiB), made here by
#     ImageMagick's convert: the limit's reckoning of each reader's memory
#     holds when the picture is read;
#   - and, converted under 8 MB, 4000 x 4000 JPEG, PNG and PPM or PGM
#     pictures, colour and grey, whose rows go to the page as they are
#     decoded;
#   - the containers of tests/containers/make_hostile_containers.py, each
#     through `macpaint list` and `macpaint decode -d DIR`, under 64 MB: a
#     tar member and a zip member that claim gigabytes, a BinHex file whose
#     runs claim 4 GB from 160 KB, HFS volumes made by hfsutils whose
#     catalog gives a fork of 2 GB or an extent past the volume, and a
#     DiskCopy 4.2 image cut inside the picture's fork, each reported with
#     its reason; and a tar holding 200 MB of zeros gzipped, read (as the
#     empty tar its zeros are) with nothing to report.
# Prints one line a case and exits non-zero if any fails.
#
# BUILD (default build/native) is a native build with the tests; it is
# built here if need be. MACPAINT_FIXTURES (default ../shared/fixtures beside
# the source tree) holds the real MacPaint file the HFS volumes carry.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/native}
fixtures=${MACPAINT_FIXTURES:-$root/../shared/fixtures}
refused_mb=50
bound_mb=64

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset native -B "$build" > /dev/null
fi
cmake --build "$build" --target macpaint make_hostile_inputs > /dev/null
macpaint="$build/bin/macpaint"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/cli/make_hostile_inputs" "$work"
mkdir "$work/containers"
python3 "$root/tests/containers/make_hostile_containers.py" "$work/containers" \
    "$fixtures/arcollector_CHRISTIE.MAC"

failed=0
printf '%-28s %10s %8s  %s\n' input "peak KiB" "bound MB" result
# Runs a command on one input under time -v; $2 is the bound in MB, $3 how
# the message must begin after "macpaint: SUBJECT: ", "read" for an input
# that must be converted, or "contains: REASON" for a container whose
# messages (on either stream) must hold REASON ("contains: " alone: read
# with nothing to report).
measure() {
    local label=$1 limit_mb=$2 reason=$3 subject=$4
    shift 4
    local status=0
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
    local peak
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
    local result=ok
    if [ "$reason" = read ] || [ "$reason" = "contains: " ]; then
        [ "$status" -eq 0 ] || result="FAILED: $(head -1 "$work/err.txt")"
    elif [ "${reason#contains: }" != "$reason" ]; then
        if [ "$status" -ne 1 ]; then
            result="FAILED: exit $status"
        elif ! cat "$work/out.txt" "$work/err.txt" | grep -qF "${reason#contains: }"; then
            result="FAILED: $(cat "$work/out.txt" "$work/err.txt" | head -1)"
        fi
    elif [ "$status" -ne 1 ]; then
        result="FAILED: exit $status"
    elif ! grep -qF "macpaint: $subject: $reason" "$work/err.txt"; then
        result="FAILED: $(head -1 "$work/err.txt")"
    fi
    if [ "$result" = ok ] && [ "$peak" -ge $((limit_mb * 1024)) ]; then
        result="FAILED: over $limit_mb MB"
    fi
    [ "$result" = ok ] || failed=1
    printf '%-28s %10s %8s  %s\n' "$label" "$peak" "$limit_mb" "$result"
}

while IFS=$'\t' read -r name bound reason; do
    measure "$name" "$bound" "$reason" "$work/$name" \
        "$macpaint" encode "$work/$name" -o "$work/out.mac"
done < "$work/inputs.tsv"
not_image="not an image encode reads"
measure /dev/zero "$refused_mb" "$not_image" /dev/zero "$macpaint" encode /dev/zero -o "$work/out.mac"
measure "yes | encode -" "$refused_mb" "$not_image" "standard input" \
    sh -c 'yes | "$1" encode - -o "$2"' sh "$macpaint" "$work/out.mac"

while IFS=$'\t' read -r name reason; do
    container="$work/containers/$name"
    measure "list $name" "$bound_mb" "contains: $reason" "$container" \
        "$macpaint" list "$container"
    measure "decode $name" "$bound_mb" "contains: $reason" "$container" \
        "$macpaint" decode "$container" -d "$work/decoded"
    rm -rf "$work/decoded"
done < "$work/containers/containers.tsv"

# A mid-grey PGM of $1 x $2 on standard output.
grey() {
    printf 'P5 %d %d 255\n' "$1" "$2"
    head -c $(($1 * $2)) /dev/zero | tr '\0' '\200'
}
# The picture named $1 on standard output: the largest of its kind within
# the default limit by its reader's reckoning, made by netpbm's streaming
# converters or ImageMagick.
picture() {
    case $1 in
    grey.pgm) grey 6800 6800 ;;
    grey.png) grey 6800 6800 | pnmtopng ;;
    grey.jpg) grey 6700 6700 | pnmtojpeg ;;
    grey.gif) grey 6700 6700 | pamtogif 2> /dev/null ;;
    one-strip.tif) grey 4600 4600 | pnmtotiff -lzw -rowsperstrip 4600 ;;
    progressive.jpg)
        convert -size 3500x3400 gradient:red-blue -interlace Plane -sampling-factor 2x2 jpg:- ;;
    lossless.webp) convert -size 2300x2200 gradient:red-blue -define webp:lossless=true webp:- ;;
    bilevel.pbm)
        printf 'P4 16384 16384\n'
        head -c $((2048 * 16384)) /dev/zero
        ;;
    esac
}
for name in grey.pgm grey.png grey.jpg grey.gif one-strip.tif progressive.jpg lossless.webp \
    bilevel.pbm; do
    picture "$name" > "$work/$name"
    measure "$name (read)" "$bound_mb" read "$work/$name" \
        "$macpaint" encode "$work/$name" -o "$work/out.mac"
    rm -f "$work/$name"
done

# 4000 x 4000 pictures of the readers that hand their rows on as they
# decode them, colour and grey: the page keeps only what it needs (its light
# in floats, a few rows), so each conversion stays under 8 MB.
streamed_mb=8
convert -size 4000x4000 gradient:red-blue -depth 8 "ppm:$work/colour.ppm"
ppmtopgm "$work/colour.ppm" > "$work/grey.pgm"
for kind in colour grey; do
    netpbm="$work/$kind.ppm"
    [ "$kind" = colour ] || netpbm="$work/grey.pgm"
    pnmtojpeg "$netpbm" > "$work/$kind.jpg"
    pnmtopng "$netpbm" > "$work/$kind.png"
    for name in "$kind.jpg" "$kind.png" "$(basename "$netpbm")"; do
        measure "4000 x 4000 $name" "$streamed_mb" read "$work/$name" \
            "$macpaint" encode "$work/$name" -o "$work/out.mac"
    done
    rm -f "$work/$kind.jpg" "$work/$kind.png"
done
rm -f "$work/colour.ppm" "$work/grey.pgm"

if [ "$failed" -ne 0 ]; then
    echo "memory_check: FAILED"
    exit 1
fi
echo "memory_check: every input refused or read within its bound"
