#!/usr/bin/env bash
# The memory bounds of macpaint encode's readers, measured: each input below
# must be refused with its reason and with a peak resident memory under
# LIMIT_MB (default 50), as /usr/bin/time -v reports it.
#   - the files of tests/cli/hostile_inputs.cpp, small files whose headers
#     claim far more pixels (or chunk bytes) than they hold, one or more for
#     each format encode reads (written by make_hostile_inputs);
#   - /dev/zero and an endless pipe (yes), which are no image at all.
# Prints one line a case and exits non-zero if any fails.
#
# BUILD (default build/native) is a native build with the tests; it is
# built here if need be.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/native}
limit_mb=${LIMIT_MB:-50}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset native -B "$build" > /dev/null
fi
cmake --build "$build" --target macpaint make_hostile_inputs > /dev/null
macpaint="$build/bin/macpaint"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/cli/make_hostile_inputs" "$work"

failed=0
printf '%-28s %10s  %s\n' input "peak KiB" result
# Runs `macpaint encode` on one input under time -v; $2 is how the message
# must begin after "macpaint: SUBJECT: ".
measure() {
    local label=$1 reason=$2 subject=$3
    shift 3
    local status=0
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/out.txt" 2> "$work/err.txt" || status=$?
    local peak
    peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$work/time.txt")
    local result=ok
    if [ "$status" -ne 1 ]; then
        result="FAILED: exit $status"
    elif ! grep -qF "macpaint: $subject: $reason" "$work/err.txt"; then
        result="FAILED: $(head -1 "$work/err.txt")"
    elif [ "$peak" -ge $((limit_mb * 1024)) ]; then
        result="FAILED: over $limit_mb MB"
    fi
    [ "$result" = ok ] || failed=1
    printf '%-28s %10s  %s\n' "$label" "$peak" "$result"
}

while IFS=$'\t' read -r name reason; do
    measure "$name" "$reason" "$work/$name" "$macpaint" encode "$work/$name" -o "$work/out.mac"
done < "$work/inputs.tsv"
not_image="not an image encode reads"
measure /dev/zero "$not_image" /dev/zero "$macpaint" encode /dev/zero -o "$work/out.mac"
measure "yes | encode -" "$not_image" "standard input" \
    sh -c 'yes | "$1" encode - -o "$2"' sh "$macpaint" "$work/out.mac"

if [ "$failed" -ne 0 ]; then
    echo "memory_check: FAILED"
    exit 1
fi
echo "memory_check: every input refused under $limit_mb MB"
