#!/usr/bin/env bash
# libdeflate is loaded only to write PNG: with a hollow library of its name
# (one that lacks its functions) first on the library path, decoding to PBM
# and encoding work, and decoding to PNG fails with a message naming the
# library and leaves no file.
# Usage: check_png_writer_on_demand.sh PROGRAM MACPAINT_FILE SONAME HOLLOW_DIR
set -euo pipefail
program=$1 fixture=$2 soname=$3 hollow=$4
[ -e "$hollow/$soname" ] || { echo "no hollow $hollow/$soname" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.pbm
cmp page.pbm "$fixture.pbm"
LD_LIBRARY_PATH=$hollow "$program" encode page.pbm -o page.mac
[ -s page.mac ] || { echo "encode wrote nothing" >&2; exit 1; }

status=0
LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.png 2>message || status=$?
[ "$status" -eq 1 ] || { echo "decode to PNG: exit status $status, not 1" >&2; exit 1; }
grep -qF "$fixture: PNG support needs $soname: " message ||
    { echo "decode to PNG: $(cat message)" >&2; exit 1; }
[ ! -e page.png ] || { echo "page.png was left" >&2; exit 1; }
echo "libdeflate on demand: passed"
