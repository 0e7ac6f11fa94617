#!/usr/bin/env bash
# Each image library is loaded only for its format's files. For each, with a
# hollow library of its name (one that lacks its functions) first on the
# library path:
#   - a batch encode of one input of every kind converts all but that
#     format's file, which fails with a message naming the library and
#     leaves no output, and the files of formats whose library links that
#     one (libtiff links libjpeg and libwebp), which fail the same way;
#   - decoding to PBM works, and for libtiff, decoding to TIFF fails the
#     same way.
# The inputs are made from the MacPaint file's PBM by the program itself
# (PNG, TIFF) and by ImageMagick and cwebp (JPEG, GIF, WebP).
# Usage: check_libraries_on_demand.sh PROGRAM MACPAINT_FILE
#            FORMAT:EXT:SONAME:LIBRARY_FILE:HOLLOW_DIR...
set -euo pipefail
program=$1 fixture=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

cp "$fixture.pbm" pbm.pbm
"$program" decode "$fixture" -o png.png
"$program" decode "$fixture" -o tif.tif
convert png.png jpg.jpg
convert png.png gif.gif
cwebp -quiet -lossless png.png -o webp.webp
inputs=(pbm.pbm png.png jpg.jpg gif.gif tif.tif webp.webp)

expect_failure() { # what, status, message file, expected message
    [ "$2" -eq 1 ] || { echo "$1: exit status $2, not 1" >&2; exit 1; }
    grep -qF "$4" "$3" || { echo "$1: no '$4' in: $(cat "$3")" >&2; exit 1; }
}

# The formats whose library is the hollow one or links it, as
# FORMAT:EXT:SONAME lines.
failing_with() {
    local entry format ext soname file
    for entry in "$@"; do
        IFS=: read -r format ext soname file _ <<<"$entry"
        if [ "$soname" = "$hollow_soname" ] ||
            readelf -d "$file" | grep -qF "Shared library: [$hollow_soname]"; then
            echo "$format:$ext:$soname"
        fi
    done
}

for library in "$@"; do
    IFS=: read -r format ext hollow_soname _ hollow <<<"$library"
    [ -e "$hollow/$hollow_soname" ] || { echo "no hollow $hollow/$hollow_soname" >&2; exit 1; }
    failing=$(failing_with "$@")
    rm -rf out
    mkdir out
    status=0
    LD_LIBRARY_PATH=$hollow "$program" encode "${inputs[@]}" -d out 2>message || status=$?
    for input in "${inputs[@]}"; do
        name=${input%.*}
        expected=$(grep ":$name:" <<<"$failing" || true)
        if [ -n "$expected" ]; then
            IFS=: read -r failed_format _ failed_soname <<<"$expected"
            expect_failure "$format: encode" "$status" message \
                "$input: $failed_format support needs $failed_soname: "
            [ ! -e "out/$name.mac" ] || { echo "$format: out/$name.mac was left" >&2; exit 1; }
        else
            [ -s "out/$name.mac" ] || { echo "$format: $input not converted: $(cat message)" >&2; exit 1; }
        fi
    done
    [ "$(grep -c 'support needs' message)" -eq "$(wc -l <<<"$failing")" ] ||
        { echo "$format: other files failed: $(cat message)" >&2; exit 1; }

    LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.pbm
    cmp page.pbm "$fixture.pbm"
    if [ "$ext" = tif ]; then
        status=0
        LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.tif 2>message || status=$?
        expect_failure "$format: decode" "$status" message \
            "$fixture: $format support needs $hollow_soname: "
        [ ! -e page.tif ] || { echo "page.tif was left" >&2; exit 1; }
    fi
    echo "$format on demand: passed"
done
