#!/usr/bin/env bash
# libtiff is loaded only for a TIFF file: with a libtiff that lacks its
# functions first on the library path, a conversion to PBM works, and one to
# TIFF fails with a message that names the library, leaving no file.
# Usage: check_tiff_on_demand.sh PROGRAM HOLLOW_LIBRARY_DIR SONAME MACPAINT_FILE
set -euo pipefail
program=$1 hollow=$2 soname=$3 fixture=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.pbm
cmp page.pbm "$fixture.pbm"

status=0
LD_LIBRARY_PATH=$hollow "$program" decode "$fixture" -o page.tif 2>message || status=$?
[ "$status" -eq 1 ] || { echo "exit status $status, not 1" >&2; exit 1; }
grep -qF "$fixture: TIFF support needs $soname: " message ||
    { echo "unexpected message: $(cat message)" >&2; exit 1; }
[ ! -e page.tif ] || { echo "page.tif was left" >&2; exit 1; }
echo "TIFF on demand: passed"
