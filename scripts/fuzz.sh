#!/usr/bin/env bash
# Fuzzes the module with libFuzzer, under AddressSanitizer, UBSan and
# LeakSanitizer: builds the harnesses as 64-bit (preset fuzz) and as 32-bit
# programs (preset fuzz32), replays every crash input kept under
# tests/reliability/crashes, then runs each harness for FUZZ_SECONDS from the
# project's seeds, the sample files in examples/ and the real files in
# ../shared/fixtures, with the format's dictionary. The macpaint command's
# image readers (64-bit only) run from small pictures that ImageMagick and
# cwebp make in every form the readers take, with every allocation capped
# at READER_MALLOC_LIMIT_MB (default 64): the readers' default memory limit
# (48 MiB, cli/readers/memory_bound.h) with room to spare, so that a reader
# that allocates what a header claims past the limit fails the run. The
# container readers run with every allocation capped at
# CONTAINER_MALLOC_LIMIT_MB (default 64): the disk images' (HFS volumes,
# DiskCopy 4.2; both widths) from the head of a volume that hfsutils makes,
# bare and in a DiskCopy header; the others and the walk (64-bit only) from
# containers of the real files that macutils' binhex and bsdtar make. Fails
# on any crash, leak, hang (an input that runs over 10 s), out-of-memory,
# capped allocation or sanitizer report.
#
#   scripts/fuzz.sh                      about a minute a harness
#   FUZZ_SECONDS=3600 scripts/fuzz.sh    the long run
#
# FUZZ_PRESETS (default "fuzz fuzz32") picks the builds; FUZZ_JOBS (default:
# the number of cores) how many harnesses run at once; BUILD_ROOT (default
# build/) holds the builds, and in each the corpora (kept from run to run),
# the logs and any crash input found.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
presets="${FUZZ_PRESETS:-fuzz fuzz32}"
jobs="${FUZZ_JOBS:-$(nproc)}"
build_root="${BUILD_ROOT:-$repo/build}"
fixtures="${MACPAINT_FIXTURES:-$repo/../shared/fixtures}"
crashes="$repo/tests/reliability/crashes"

# harness, seed folder (from make_seeds, or made here for the readers and
# the containers), longest input, and "64" for the image readers (only the
# 64-bit build), "containers" for the disk images' readers or "containers64"
# for the other container readers (only the 64-bit build)
harnesses=(
  "probe_fuzzer file 1024"
  "load_fuzzer file 64000"
  "save_fuzzer image 8192"
  "decode_row_fuzzer rows 1024"
  "round_trip_fuzzer row 1024"
  "png_reader_fuzzer png 4096 64"
  "pnm_reader_fuzzer pnm 4096 64"
  "jpeg_reader_fuzzer jpeg 4096 64"
  "gif_reader_fuzzer gif 4096 64"
  "tiff_reader_fuzzer tiff 4096 64"
  "webp_reader_fuzzer webp 4096 64"
  "bmp_reader_fuzzer bmp 4096 64"
  "hfs_container_fuzzer hfs 65536 containers"
  "diskcopy_container_fuzzer diskcopy 65536 containers"
  "binhex_container_fuzzer binhex 16384 containers64"
  "apple_single_container_fuzzer apple 8192 containers64"
  "archive_container_fuzzer archive 16384 containers64"
  "compressed_container_fuzzer compressed 16384 containers64"
  "walk_container_fuzzer walk 16384 containers64"
)
reader_malloc_limit_mb="${READER_MALLOC_LIMIT_MB:-64}"
container_malloc_limit_mb="${CONTAINER_MALLOC_LIMIT_MB:-64}"

# Builds on the preset? An image reader's harness, and those of the
# containers but disk images, only on the 64-bit one.
harness_in() {
  local preset=$1 only=$2
  { [ "$only" != 64 ] && [ "$only" != containers64 ]; } || [ "$preset" = fuzz ]
}

# The first 48 KiB of an 800K volume that hformat, hmkdir, hcopy and hattrib
# make (its directory block, bitmap, extents and catalog files and the first
# file's blocks), into $1/hfs/, and the same behind a DiskCopy 4.2 header
# (its checksum left 0, so that the reader warns) into $1/diskcopy/. hfsutils
# keeps its current volume in $HOME/.hcwd: HOME is the seeds' folder.
make_container_seeds() {
  local seeds=$1 picture="$repo/examples/sample.mac"
  mkdir -p "$seeds"/{hfs,diskcopy}
  [ -e "$fixtures/gomacpaint_noheader.mac" ] && picture="$fixtures/gomacpaint_noheader.mac"
  (
    export HOME="$seeds"
    head -c 819200 /dev/zero > "$seeds/volume.hfs"
    hformat -l Seeds "$seeds/volume.hfs" > /dev/null
    hmount "$seeds/volume.hfs" > /dev/null
    hmkdir :Art
    hcopy -r "$picture" :Art:Picture
    hattrib -t PNTG -c MPNT :Art:Picture
    hcopy -r "$picture" :Loose
    humount
  )
  head -c 49152 "$seeds/volume.hfs" > "$seeds/hfs/head.hfs"
  {
    printf '\005Seeds'
    head -c 58 /dev/zero
    printf '\000\000\300\000'           # 49,152 bytes of sectors
    head -c 12 /dev/zero                 # no tags, checksums 0
    printf '\001\042\001\000'           # 800K, a Mac's disk, the private word
    cat "$seeds/hfs/head.hfs"
  } > "$seeds/diskcopy/head.dc42"
  rm -f "$seeds/volume.hfs" "$seeds/.hcwd"

  local work="$seeds/work"
  mkdir -p "$seeds"/{binhex,apple,archive,compressed,walk} "$work/art"
  local plain="$fixtures/arcollector_MUST4.MAC" wrapped="$fixtures/arcollector_MILO.PIC"
  [ -f "$plain" ] || plain="$repo/examples/sample.mac"
  (cd "$(dirname "$plain")" && binhex -d -t PNTG -c MPNT "$(basename "$plain")") > "$seeds/binhex/plain.hqx"
  (cd "$(dirname "$plain")" && binhex -R -d -t PNTG -c MPNT "$(basename "$plain")") > "$seeds/binhex/no-runs.hqx"
  if [ -f "$wrapped" ]; then
    (cd "$fixtures" && binhex "$(basename "$wrapped")") > "$seeds/binhex/macbinary.hqx"
  fi
  # AppleSingle version 2: Finder info (PNTG/MPNT), real name, data fork;
  # the AppleDouble sidecar: Finder info alone.
  local size
  size=$(stat -c %s "$plain")
  {
    printf '\x00\x05\x16\x00\x00\x02\x00\x00'; head -c 16 /dev/zero; printf '\x00\x03'
    printf '\x00\x00\x00\x09\x00\x00\x00\x3e\x00\x00\x00\x20'
    printf '\x00\x00\x00\x03\x00\x00\x00\x5e\x00\x00\x00\x04'
    printf '\x00\x00\x00\x01\x00\x00\x00\x62'; printf "$(printf '%08x' "$size" | sed 's/../\\x&/g')"
    printf 'PNTGMPNT\x01\x00'; head -c 22 /dev/zero; printf 'Moon'; cat "$plain"
  } > "$seeds/apple/single.as"
  {
    printf '\x00\x05\x16\x07\x00\x02\x00\x00'; head -c 16 /dev/zero; printf '\x00\x01'
    printf '\x00\x00\x00\x09\x00\x00\x00\x26\x00\x00\x00\x20'
    printf 'PNTGMPNT\x01\x00'; head -c 22 /dev/zero
  } > "$seeds/apple/double"
  cp "$plain" "$work/art/moon"
  cp "$seeds/apple/double" "$work/art/._moon"
  cp "$seeds/binhex/plain.hqx" "$work/art/moon.hqx"
  (cd "$work" && bsdtar --format zip -cf "$seeds/archive/art.zip" art/moon art/._moon &&
    bsdtar --format ustar -b 1 -cf "$seeds/archive/art.tar" art/moon art/._moon &&
    bsdtar -z -cf "$seeds/compressed/art.tar.gz" art/moon art/._moon &&
    bsdtar -j -cf "$seeds/compressed/art.tar.bz2" art/moon art/._moon &&
    gzip -9 -c art/moon > "$seeds/compressed/moon.gz" &&
    bsdtar --format zip -cf "$seeds/walk/hqx.zip" art/moon.hqx &&
    bsdtar -z -cf "$seeds/walk/zip.tar.gz" -C "$seeds/walk" hqx.zip)
  cp "$seeds"/{binhex,apple,archive,compressed}/* "$seeds/walk/"
  rm -rf "$work"
}

# Small pictures in each form a reader takes, into $1/FORMAT/.
make_reader_seeds() {
  local seeds=$1 grey="$1/grey.png" bilevel="$1/bilevel.png" alpha="$1/alpha.png"
  mkdir -p "$seeds"/{png,pnm,jpeg,gif,tiff,webp,bmp}
  convert -size 24x16 gradient:black-white -type Grayscale "$grey"
  convert -size 24x16 pattern:checkerboard -monochrome "$bilevel"
  convert -size 24x16 gradient:red-blue -alpha set -channel A -evaluate set 50% "$alpha"
  convert "$grey" "$seeds/png/grey.png"
  convert "$bilevel" "$seeds/png/bilevel.png"
  convert "$alpha" -interlace PNG "$seeds/png/alpha-interlaced.png"
  convert "$grey" -type Palette "PNG8:$seeds/png/palette.png"
  convert "$bilevel" "$seeds/pnm/raw.pbm"
  convert "$bilevel" -compress none "$seeds/pnm/plain.pbm"
  convert "$grey" "$seeds/pnm/raw.pgm"
  convert "$grey" -compress none "$seeds/pnm/plain.pgm"
  convert "$alpha" -depth 16 "$seeds/pnm/wide.ppm"
  convert "$grey" "$seeds/jpeg/grey.jpg"
  convert "$alpha" -interlace Plane "$seeds/jpeg/progressive.jpg"
  convert "$alpha" -colorspace CMYK "$seeds/jpeg/cmyk.jpg"
  convert "$grey" "$seeds/gif/grey.gif"
  convert "$alpha" -interlace GIF "$seeds/gif/transparent.gif"
  convert "$bilevel" -compress Group4 "$seeds/tiff/g4.tif"
  convert "$bilevel" -compress Fax "$seeds/tiff/g3.tif"
  convert "$grey" -compress LZW "$seeds/tiff/lzw.tif"
  convert "$alpha" -compress Zip -define tiff:tile-geometry=16x16 "$seeds/tiff/tiled.tif"
  convert "$seeds/pnm/raw.pbm" -define tiff:tile-geometry=16x16 "$seeds/tiff/bilevel-tiled.tif"
  convert "$grey" -compress JPEG "$seeds/tiff/jpeg.tif"
  cwebp -quiet -lossless "$alpha" -o "$seeds/webp/lossless.webp"
  cwebp -quiet "$grey" -o "$seeds/webp/lossy.webp"
  convert "$bilevel" -monochrome "BMP3:$seeds/bmp/bilevel.bmp"
  convert "$grey" -type Palette "BMP3:$seeds/bmp/palette.bmp"
  convert "$grey" -type TrueColor "BMP3:$seeds/bmp/truecolour.bmp"
  convert "$alpha" "BMP:$seeds/bmp/alpha.bmp"
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"

sample_dirs=()
[ -n "$(ls "$repo"/examples/*.mac 2>/dev/null)" ] && sample_dirs+=("$repo/examples")
if [ -d "$fixtures" ]; then
  sample_dirs+=("$fixtures")
else
  echo "fuzz: $fixtures not found; fuzzing without the real files"
fi

kept=()
[ -d "$crashes" ] && while IFS= read -r -d '' f; do kept+=("$f"); done \
  < <(find "$crashes" -type f ! -name expected.tsv -print0 | sort -z)

# Runs one harness; its log and exit status go to $out/NAME.log and .status.
run_harness() {
  local dir=$1 name=$2 seeds=$3 max_len=$4 only=$5
  local out="$dir/fuzz-run" corpus="$dir/fuzz-corpus/$name"
  mkdir -p "$corpus" "$out/artifacts"
  local inputs=("$corpus" "$dir/fuzz-seeds/$seeds")
  [ "$seeds" = file ] && inputs+=("${sample_dirs[@]}")
  local options=(-dict="$repo/fuzz/macpaint.dict")
  if [ "$only" = 64 ]; then
    inputs=("$corpus" "$dir/fuzz-seeds/readers/$seeds")
    options=(-malloc_limit_mb="$reader_malloc_limit_mb")
  elif [ "$only" = containers ] || [ "$only" = containers64 ]; then
    inputs=("$corpus" "$dir/fuzz-seeds/containers/$seeds")
    options=(-malloc_limit_mb="$container_malloc_limit_mb")
  fi
  local status attempt
  # LeakSanitizer's final check stops the process's threads through a
  # tracer, which now and then crashes itself on a loaded machine ("Tracer
  # caught signal 11 ... LeakSanitizer has encountered a fatal error"): no
  # finding, and no leak report. Such a run alone is run once more.
  for attempt in 1 2; do
    status=0
    "$dir/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$max_len" "${options[@]}" -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$name-" "${inputs[@]}" > "$out/$name.log" 2>&1 || status=$?
    if [ "$status" = 0 ] || ! grep -q 'LeakSanitizer has encountered a fatal error' "$out/$name.log" ||
      grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error:|fuzz check failed' \
        "$out/$name.log"; then
      break
    fi
    [ "$attempt" = 1 ] && rm -f "$out/artifacts/$name-"*
  done
  echo "$status" > "$out/$name.status"
}

mkdir -p "$build_root"
for preset in $presets; do
  dir="$build_root/$preset"
  echo "fuzz: building $preset in $dir"
  cmake --preset "$preset" -B "$dir" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" --target fuzzers
  rm -rf "$dir/fuzz-seeds" "$dir/fuzz-run"
  "$dir/fuzz/make_seeds" "$dir/fuzz-seeds"
  [ "$preset" = fuzz ] && make_reader_seeds "$dir/fuzz-seeds/readers"
  make_container_seeds "$dir/fuzz-seeds/containers"

  if [ ${#kept[@]} -gt 0 ]; then
    echo "fuzz: $preset: replaying ${#kept[@]} kept crash inputs"
    for name in probe_fuzzer load_fuzzer; do
      "$dir/fuzz/$name" -runs=1 "${kept[@]}" > "$dir/replay-$name.log" 2>&1 ||
        { tail -40 "$dir/replay-$name.log"; echo "fuzz: a kept input fails $name again"; exit 1; }
    done
  fi
done

echo "fuzz: ${#harnesses[@]} harnesses x {$presets}, ${seconds}s each, $jobs at once"
for preset in $presets; do
  for entry in "${harnesses[@]}"; do
    read -r name seeds max_len only <<< "$entry"
    harness_in "$preset" "$only" || continue
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_harness "$build_root/$preset" "$name" "$seeds" "$max_len" "$only" &
  done
done
wait

# What a sanitizer, libFuzzer or a harness's own check prints on a failure.
reports='ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|fuzz check failed|SUMMARY: '
failed=0
printf '%-8s %-26s %12s  %s\n' build harness executions result
for preset in $presets; do
  out="$build_root/$preset/fuzz-run"
  for entry in "${harnesses[@]}"; do
    read -r name _ _ only <<< "$entry"
    harness_in "$preset" "$only" || continue
    log="$out/$name.log"
    status="$(cat "$out/$name.status")"
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
    result=clean
    if [ "$status" != 0 ] || grep -qE "$reports" "$log"; then
      result="FAILED (exit $status)"
      failed=1
    fi
    printf '%-8s %-26s %12s  %s\n' "$preset" "$name" "${runs:-?}" "$result"
  done
done

if [ "$failed" -ne 0 ]; then
  for preset in $presets; do
    out="$build_root/$preset/fuzz-run"
    for log in "$out"/*.log; do
      grep -qE 'ERROR: |runtime error:|fuzz check failed|SUMMARY: ' "$log" || continue
      echo "===== $log"
      grep -m1 -B2 -A40 -E 'ERROR: |runtime error:|fuzz check failed' "$log" || tail -40 "$log"
    done
    ls "$out/artifacts"/* 2>/dev/null || true
  done
  echo "fuzz: FAILED. Keep each crash input as tests/reliability/crashes/NAME, with its"
  echo "expected results in tests/reliability/crash_replay_test.cpp."
  exit 1
fi
echo "fuzz: all harnesses clean"
