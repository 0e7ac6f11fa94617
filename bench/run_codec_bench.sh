#!/usr/bin/env bash
# Row codec throughput in one command: configures the `bench` preset (into
# build/bench, or the folder given as the first argument), builds
# codec_bench, runs it nine times over in interleaved order and prints, from
# the fastest repetition of each benchmark (other work on the machine only
# ever adds time), each row family's time per row and its multiple of the
# baseline in the same program: memset of the rows for decoding a row of one
# run, memcpy of the rows for everything else. The full report, medians
# included, is left in codec_bench.json in the build folder.
#
#   bash bench/run_codec_bench.sh [build-dir]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"

cd "$root"
cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target codec_bench

results="$build/codec_bench.json"
echo "running codec_bench (about two minutes)" >&2
"$build/bench/codec_bench" \
  --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json >/dev/null

# The JSON report puts each field on a line of its own; every benchmark
# iteration works through 720 rows.
awk '
  /"name":/ {
    name = $0
    sub(/.*"name": *"/, "", name)
    sub(/".*/, "", name)
  }
  /"cpu_time":/ && name ~ /_min$/ {
    value = $0
    sub(/.*"cpu_time": */, "", value)
    sub(/,.*/, "", value)
    key = name
    sub(/_min$/, "", key)
    time[key] = value + 0
  }
  function row(operation, family, baseline, goal,    t, ratio, verdict) {
    t = time[operation "/" family]
    if (t == 0 || time["baseline/" baseline] == 0) {
      return
    }
    ratio = t / time["baseline/" baseline]
    verdict = goal == 0 ? "" : (ratio <= goal ? sprintf("goal <= %dx: met", goal) : sprintf("goal <= %dx: MISSED", goal))
    printf "%-7s %-9s %8.2f ns/row %7.2fx %-7s %s\n", operation, family, t / 720, ratio, baseline, verdict
  }
  END {
    printf "%-7s %-9s %15s %8s %-7s\n", "", "family", "time", "ratio", "against"
    printf "%-7s %-9s %8.2f ns/row\n", "memcpy", "baseline", time["baseline/memcpy"] / 720
    printf "%-7s %-9s %8.2f ns/row\n", "memset", "baseline", time["baseline/memset"] / 720
    row("decode", "white", "memset", 2)
    row("decode", "black", "memset", 2)
    row("decode", "noise", "memcpy", 2)
    row("decode", "text", "memcpy", 0)
    row("decode", "text-ink", "memcpy", 0)
    row("decode", "dithered", "memcpy", 0)
    row("decode", "worst", "memcpy", 0)
    row("encode", "white", "memcpy", 4)
    row("encode", "black", "memcpy", 4)
    row("encode", "noise", "memcpy", 4)
    row("encode", "text", "memcpy", 4)
    row("encode", "text-ink", "memcpy", 0)
    row("encode", "dithered", "memcpy", 0)
    row("encode", "worst", "memcpy", 0)
  }
' "$results"
