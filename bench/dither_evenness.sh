#!/usr/bin/env bash
# How evenly Floyd-Steinberg spreads the dots of flat greys: macpaint encode
# beside netpbm's pamditherbw given a flat of the same light, each page's R
# (Clark and Evans's index, tests/support/dot_spacing.h: 1 for dots at
# random, above 1 the more even) and its first row with a dot (a band at
# the top shows as a late first row). bench/README.md records the figures.
#
# Usage: bench/dither_evenness.sh [LEVEL]...   (default: 10 25 40 128 230)
#
# Environment:
#   BENCH_BUILD   build folder (default build/bench, the bench preset's)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(10 25 40 128 230)

cmake --preset bench -S "$root" -B "$build" > /dev/null
cmake --build "$build" --target dot_evenness macpaint macpaint_module --parallel 6 > /dev/null
macpaint=$build/bin/macpaint
evenness=$build/bench/dot_evenness

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for level in "${levels[@]}"; do
    # A 576 x 720 flat of sRGB level LEVEL, which macpaint takes as sRGB, and
    # a 16-bit flat of the same light for pamditherbw, which decodes its
    # input through the BT.709 curve.
    python3 - "$level" "$work" <<'PY'
import sys
level, work = int(sys.argv[1]), sys.argv[2]
c = level / 255
light = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
coded = 4.5 * light if light < 0.018 else 1.099 * light ** 0.45 - 0.099
pixels = 576 * 720
with open(f"{work}/srgb.pgm", "wb") as f:
    f.write(b"P5\n576 720\n255\n" + bytes([level]) * pixels)
with open(f"{work}/bt709.pgm", "wb") as f:
    f.write(b"P5\n576 720\n65535\n" + round(coded * 65535).to_bytes(2, "big") * pixels)
PY
    "$macpaint" encode "$work/srgb.pgm" -o "$work/page.mac"
    "$macpaint" decode "$work/page.mac" -o "$work/macpaint-$level.pbm"
    pamditherbw -fs "$work/bt709.pgm" | pamtopnm > "$work/pamditherbw-$level.pbm"
    (cd "$work" && "$evenness" "macpaint-$level.pbm" "pamditherbw-$level.pbm")
done
