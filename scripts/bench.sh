#!/usr/bin/env bash
# Measures the filter module's load and save and the macpaint program's batch
# conversion; bench/README.md explains each figure and records the results.
#
# Usage: scripts/bench.sh [time] [codec] [instructions] [whole] [memory] [batch]
#   (no argument: all six, in this order)
#
#   time          Google Benchmark: fltLoad and fltSave of each image beside
#                 reading and writing the same file, times and ratios
#   codec         the row codec's own benchmark (bench/run_codec_bench.sh)
#   instructions  callgrind: the instructions of one fltLoad and fltSave
#                 call of each image, callees included
#   whole         callgrind and hyperfine: whole macpaint processes (decode
#                 to PBM and to PNG, encode) of the densest real file beside
#                 netpbm's and ImageMagick's, as the bench preset and as the
#                 packages build it; the real files' PNG bytes; wall time
#                 side by side and peak memory
#   memory        the module's and the heap's peak bytes per call
#   batch         macpaint decode -j N over many files against cp -r of the
#                 same files and a program that reads and writes the same
#                 bytes; peak resident memory
#
# Environment:
#   BENCH_BUILD   build folder (default build/bench, the bench preset's)
#   MACPAINT_FIXTURES  the real MacPaint files (default ../shared/fixtures
#                 beside the work tree); without them the real file is left out
#   BATCH_DIR     where the batch's files go (default $BENCH_BUILD/batch);
#                 removed at the end
#   BATCH_FILES   number of files in the batch (default 10000)
#   BATCH_JOBS    job counts to run (default "1 2 <all processors>")
#   BENCH_ARGS    further arguments for module_bench
#   MACPAINT      the macpaint program the batch runs (default: the one built
#                 in BENCH_BUILD, with its module beside it)
#   PACKAGE_BENCH_BUILD  the build with the Debian packages' flags that the
#                 whole section measures too (default build/bench-package)
#   WALL_ROUNDS   rounds of the whole section's side-by-side wall times (15)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BENCH_BUILD:-$root/build/bench}
package_build=${PACKAGE_BENCH_BUILD:-$root/build/bench-package}
fixtures=${MACPAINT_FIXTURES:-$root/../shared/fixtures}
batch_files=${BATCH_FILES:-10000}
cores=$(nproc)
batch_jobs=${BATCH_JOBS:-"1 2 $cores"}

sections=("$@")
[ ${#sections[@]} -eq 0 ] && sections=(time codec instructions whole memory batch)

have_fixtures() { [ -f "$fixtures/arcollector_CHRISTIE.MAC" ]; }

heading() { printf '\n== %s\n' "$*"; }

# Builds what the sections ask for, and shows the build's output only when
# it fails.
build_targets() {
    heading "build ($build): $*"
    local log
    if ! log=$(cmake --preset bench -B "$build" 2>&1 && cmake --build "$build" --target "$@" 2>&1); then
        echo "$log" | tail -40
        exit 1
    fi
}

# The program as the Debian packages build it, for the whole section.
build_packaged() {
    heading "build ($package_build): macpaint with the packages' flags"
    local log
    # shellcheck source=scripts/package_flags.sh
    if ! log=$( (source "$root/scripts/package_flags.sh" &&
        cmake -S "$root" -B "$package_build" -G Ninja -DCMAKE_BUILD_TYPE=None \
            -DCMAKE_INSTALL_PREFIX=/usr -DMACPAINT_BUILD_TESTS=OFF &&
        cmake --build "$package_build" --target macpaint --parallel 6) 2>&1); then
        echo "$log" | tail -40
        exit 1
    fi
}

machine() {
    heading machine
    lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Core|Socket|CPU max MHz|L2|L3)' || true
    free -h | sed -n 2p
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}

run_time() {
    heading "time: module_bench (median of 5 repetitions)"
    local json=$build/module_bench.json
    have_fixtures && export MACPAINT_FIXTURES=$fixtures
    # shellcheck disable=SC2086
    "$build/bench/module_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_out="$json" --benchmark_out_format=json ${BENCH_ARGS:-} >/dev/null
    python3 "$root/bench/summarise_times.py" "$json"
}

run_codec() {
    heading "codec: row codec benchmark"
    bash "$root/bench/run_codec_bench.sh" "$build"
}

run_instructions() {
    heading "instructions: callgrind, one call each, callees included"
    local out
    out=$(mktemp -d)
    local args=("$out")
    have_fixtures && args+=("$fixtures")
    (cd "$out" && valgrind --tool=callgrind --callgrind-out-file="$out/calls.%p" \
        "$build/bench/module_calls" "${args[@]}" 2>"$out/valgrind.log") ||
        { cat "$out/valgrind.log"; return 1; }
    printf '%-22s %12s\n' call instructions
    for dump in "$out"/calls.*.*; do
        printf '%-22s %12s\n' "$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump")" \
            "$(sed -n 's/^summary: //p' "$dump")"
    done | sort
    mkdir -p "$build/callgrind"
    for dump in "$out"/calls.*.*; do
        local label
        label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$dump" | tr ' ' '-')
        callgrind_annotate --inclusive=yes "$dump" >"$build/callgrind/$label.txt" 2>/dev/null
        cp "$dump" "$build/callgrind/$label.callgrind"
    done
    echo "per-function breakdowns: $build/callgrind/<call>-<image>.txt"
    rm -rf "$out"
}

# Instructions of one whole process under callgrind, start-up and exit
# included: everything in user space, the dynamic linker's work too. The
# first argument names the file that takes the process's standard output.
process_instructions() {
    local output=$1 dump
    shift
    dump=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file="$dump" "$@" 2>/dev/null >"$output" ||
        { rm -f "$dump"; echo "failed: $*" >&2; return 1; }
    sed -n 's/^summary: //p' "$dump"
    rm -f "$dump"
}

# Digits grouped by thousands.
grouped() { sed ':a; s/\B[0-9]\{3\}\>/,&/; ta' <<<"$1"; }

run_whole() {
    local file=arcollector_CHRISTIE.MAC
    heading "whole: one conversion of $file, whole process, beside its peers"
    if ! have_fixtures; then
        echo "no $fixtures/$file: section left out"
        return 0
    fi
    local program=${MACPAINT:-$build/bin/macpaint}
    local input=$fixtures/$file out
    # In memory where there is /dev/shm, so that the times are of the work
    # rather than of the disk's flushes as each output is published.
    out=$(mktemp -d -p "$([ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")")
    "$program" decode "$input" -o "$out/picture.pbm"

    local -A count
    local none=$out/stdout
    count[pbm]=$(process_instructions "$none" "$program" decode "$input" -o "$out/a.pbm")
    count[png]=$(process_instructions "$none" "$program" decode "$input" -o "$out/a.png")
    count[encode]=$(process_instructions "$none" "$program" encode "$out/picture.pbm" -o "$out/a.mac")
    count[macptopbm]=$(process_instructions "$out/b.pbm" macptopbm "$input")
    count[pnmtopng]=$(process_instructions "$out/b.png" pnmtopng "$out/b.pbm")
    count[convert]=$(process_instructions "$none" /usr/bin/convert "MAC:$input" "$out/c.png")
    count[pbmtomacp]=$(process_instructions "$out/b.mac" pbmtomacp "$out/picture.pbm")

    echo "instructions (callgrind, user space, start-up included):"
    printf '  %-34s %12s %12s   %s\n' conversion macpaint goal peer
    printf '  %-34s %12s %12s   %s\n' "decode -o x.pbm" "$(grouped "${count[pbm]}")" 1,200,000 \
        "macptopbm $(grouped "${count[macptopbm]}")"
    printf '  %-34s %12s %12s   %s\n' "decode -o x.png" "$(grouped "${count[png]}")" 7,500,000 \
        "macptopbm | pnmtopng $(grouped $((count[macptopbm] + count[pnmtopng]))); ImageMagick convert $(grouped "${count[convert]}")"
    printf '  %-34s %12s %12s   %s\n' "encode x.pbm -o x.mac" "$(grouped "${count[encode]}")" 1,200,000 \
        "pbmtomacp $(grouped "${count[pbmtomacp]}")"

    # The real files' PNGs, whose pixels the tests check.
    mkdir "$out/png"
    local names=()
    while IFS=$'\t' read -r name _; do
        [ "$name" = file ] || names+=("$fixtures/$name")
    done <"$fixtures/MANIFEST.tsv"
    "$program" decode "${names[@]}" -d "$out/png"
    # Each PNG carries a pHYs chunk of 21 bytes (72 pixels an inch) that the
    # goal, set for the pixels' coding, did not count.
    local png_bytes
    png_bytes=$(cat "$out"/png/*.png | wc -c)
    echo "PNG bytes of the ${#names[@]} real files together: $(grouped "$png_bytes"), $(grouped $((png_bytes - 21 * ${#names[@]}))) without their pHYs chunks (at most 164,429)"

    # What users run: the same conversions by the program built with the
    # Debian packages' flags (scripts/package_flags.sh).
    local packaged=$package_build/bin/macpaint
    echo "instructions of the program built with the packages' flags ($package_build):"
    printf '  %-34s %12s\n' "decode -o x.pbm" \
        "$(grouped "$(process_instructions "$none" "$packaged" decode "$input" -o "$out/a.pbm")")"
    printf '  %-34s %12s\n' "decode -o x.png" \
        "$(grouped "$(process_instructions "$none" "$packaged" decode "$input" -o "$out/a.png")")"
    printf '  %-34s %12s   goal 1,200,000\n' "encode x.pbm -o x.mac" \
        "$(grouped "$(process_instructions "$none" "$packaged" encode "$out/picture.pbm" -o "$out/a.mac")")"

    # Wall time side by side, outputs in $out, and each process's peak
    # memory (bench/wall_ratio.py); goal: a ratio of at most 1.00.
    echo
    echo "wall time, A against B (median of ${WALL_ROUNDS:-15} rounds' ratios of medians), peak memory:"
    local label a b pairs
    pairs="decode -o x.pbm / macptopbm|$program decode $input -o a.pbm|macptopbm $input
encode -o x.mac / pbmtomacp|$program encode picture.pbm -o a.mac|pbmtomacp picture.pbm
packaged decode / macptopbm|$packaged decode $input -o a.pbm|macptopbm $input
packaged encode / pbmtomacp|$packaged encode picture.pbm -o a.mac|pbmtomacp picture.pbm
decode -o x.png / convert|$program decode $input -o a.png|/usr/bin/convert MAC:$input c.png"
    # The packages themselves, when they are installed (scripts/package.sh,
    # then dpkg -i of libhostkrn1, libmacpaint1 and macpaint): the program
    # as users start it, with no run path, its libraries found through the
    # loader's cache.
    if [ "$(dpkg-query -W -f '${Status}' macpaint 2>/dev/null)" = "install ok installed" ]; then
        pairs+="
installed decode / macptopbm|/usr/bin/macpaint decode $input -o a.pbm|macptopbm $input
installed encode / pbmtomacp|/usr/bin/macpaint encode picture.pbm -o a.mac|pbmtomacp picture.pbm"
    fi
    while IFS='|' read -r label a b; do
        printf '  %-28s %s\n' "$label" "$(cd "$out" && python3 "$root/bench/wall_ratio.py" \
            "${WALL_ROUNDS:-15}" "$a" "$b")"
    done <<<"$pairs"
    rm -rf "$out"
}

run_memory() {
    heading "memory: peak bytes per call beyond those held before it"
    local out
    out=$(mktemp -d)
    local args=("$out")
    have_fixtures && args+=("$fixtures")
    "$build/bench/module_memory" "${args[@]}"
    rm -rf "$out"
}

# Seconds since the epoch, to the microsecond.
now() { date +%s.%N; }

run_batch() {
    heading "batch: macpaint decode of $batch_files files"
    local program=${MACPAINT:-$build/bin/macpaint}
    if [ ! -x "$program" ]; then
        echo "no $program: the macpaint program is not built"
        return 1
    fi
    local dir=${BATCH_DIR:-$build/batch}
    rm -rf "$dir"
    mkdir -p "$dir/pictures" "$dir/in"
    # The pictures saved through the module, and every real file.
    "$build/bench/module_calls" "$dir/pictures" >/dev/null
    local sources=("$dir"/pictures/*.mac)
    if have_fixtures; then
        while IFS=$'\t' read -r name _; do
            [ "$name" = file ] || sources+=("$fixtures/$name")
        done <"$fixtures/MANIFEST.tsv"
    fi
    python3 - "$dir/in" "$batch_files" "${sources[@]}" <<'EOF'
import os, shutil, sys
into, count, sources = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for i in range(count):
    source = sources[i % len(sources)]
    shutil.copyfile(source, os.path.join(into, f"{i:05d}-{os.path.basename(source)}"))
EOF
    echo "inputs: $batch_files copies of ${#sources[@]} files in $dir/in ($(du -sh "$dir/in" | cut -f1))"
    # On disk before any run, as a collection is: the runs that flush their
    # outputs would otherwise also write out these fresh copies.
    sync
    cd "$dir"
    local inputs=(in/*)

    printf '%-28s %5s %9s %8s %9s\n' run jobs seconds files/s speed-up
    local one=""
    for jobs in $batch_jobs; do
        rm -rf "out$jobs" && mkdir "out$jobs"
        local start end
        start=$(now)
        "$program" decode "${inputs[@]}" -d "out$jobs" -j "$jobs"
        end=$(now)
        read -r seconds rate <<<"$(python3 -c "s=$end-$start; print(f'{s:.3f} {$batch_files/s:.0f}')")"
        [ -z "$one" ] && one=$rate
        printf '%-28s %5s %9s %8s %9s\n' "macpaint decode" "$jobs" "$seconds" "$rate" \
            "$(python3 -c "print(f'{$rate/$one:.2f}')")"
    done
    # cp -r of the same inputs: the file system's own pace for as many
    # files, against which the batch's goal is set.
    rm -rf copy
    start=$(now)
    cp -r in copy
    end=$(now)
    local copied
    read -r seconds copied <<<"$(python3 -c "s=$end-$start; print(f'{s:.3f} {$batch_files/s:.0f}')")"
    printf '%-28s %5s %9s %8s\n' "cp -r" "" "$seconds" "$copied"
    printf 'macpaint decode -j %s against cp -r: %s\n' "$jobs" \
        "$(python3 -c "print(f'{$rate/$copied:.2f}')")"
    rm -rf copy
    local reference
    reference=out$(set -- $batch_jobs; echo "$1")
    for mode in plain published; do
        for jobs in $batch_jobs; do
            rm -rf copy && mkdir copy
            local start end
            start=$(now)
            "$build/bench/copy_baseline" "$mode" -j "$jobs" "$reference" copy "${inputs[@]}"
            end=$(now)
            read -r seconds rate <<<"$(python3 -c "s=$end-$start; print(f'{s:.3f} {$batch_files/s:.0f}')")"
            printf '%-28s %5s %9s %8s\n' "copy_baseline $mode" "$jobs" "$seconds" "$rate"
        done
    done

    heading "batch: peak resident memory of macpaint decode (/usr/bin/time -v)"
    rm -rf rss && mkdir rss
    for jobs in 1 "$cores"; do
        for count in 1 "$batch_files"; do
            rm -rf rss/* 
            local kib
            kib=$(/usr/bin/time -v "$program" decode "${inputs[@]:0:$count}" -d rss -j "$jobs" 2>&1 |
                sed -n 's/.*Maximum resident set size (kbytes): //p')
            printf '%6s files, -j %-3s %8s KiB\n' "$count" "$jobs" "$kib"
        done
    done
    cd "$root"
    rm -rf "$dir"
}

targets=()
for section in "${sections[@]}"; do
    case $section in
    time) targets+=(module_bench) ;;
    codec) targets+=(codec_bench) ;;
    instructions) targets+=(module_calls) ;;
    whole) [ -n "${MACPAINT:-}" ] || targets+=(macpaint) ;;
    memory) targets+=(module_memory) ;;
    batch)
        targets+=(module_calls copy_baseline)
        [ -n "${MACPAINT:-}" ] || targets+=(macpaint)
        ;;
    *) echo "unknown section: $section" >&2; exit 2 ;;
    esac
done
build_targets "${targets[@]}"
for section in "${sections[@]}"; do
    if [ "$section" = whole ]; then
        build_packaged
    fi
done
machine
for section in "${sections[@]}"; do
    case $section in
    time) run_time ;;
    codec) run_codec ;;
    instructions) run_instructions ;;
    whole) run_whole ;;
    memory) run_memory ;;
    batch) run_batch ;;
    esac
done
