#!/usr/bin/env bash
# The reliability runs that follow the plain test suites, each a step:
#   1. the whole native test suite under AddressSanitizer, UBSan and
#      LeakSanitizer (preset asan), after proving that LeakSanitizer reports
#      a leak on this machine at all;
#   2. the concurrency tests (the module's and libmacpaint's) under
#      ThreadSanitizer (preset tsan);
#   3. the fuzzers, 64- and 32-bit (scripts/fuzz.sh), FUZZ_SECONDS each
#      (default 60: about eleven minutes on two cores);
#   4. the macpaint program of the native build under valgrind's memcheck on
#      the samples: info, decode to PNG, PBM and TIFF, encode from every
#      format it reads, failing and cut files, and the readers and writers of
#      collections (--force, --salvage, --json, --name, --plain, sheet), and
#      list, decode, info and sheet of containers (a zip holding a BinHex
#      file), and encode's --hfs, --appledouble and --binhex;
#   5. the viewers' loaders under valgrind's memcheck on damaged and hostile
#      files: the gdk-pixbuf loader and the Qt plug-in in their test
#      programs, and the Pillow plug-in in Debian's Python (interpreter's
#      own memory not leak-checked). Under ASan (step 1) they run on every
#      test file.
# Stops at the first failure and exits non-zero. BUILD_ROOT (default build/)
# holds the builds; the native one is built there first if need be.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_root="${BUILD_ROOT:-$repo/build}"
jobs="$(nproc)"
fixtures="${MACPAINT_FIXTURES:-$repo/../shared/fixtures}"

step() {
    printf '\n==> reliability: %s\n' "$*"
}

configure_and_build() {
    local preset=$1
    shift
    cmake --preset "$preset" -B "$build_root/$preset" > "$build_root/$preset.configure.log" 2>&1 ||
        { cat "$build_root/$preset.configure.log"; exit 1; }
    cmake --build "$build_root/$preset" --parallel "$jobs" "$@"
}

mkdir -p "$build_root"

step "LeakSanitizer reports a leak here"
canary_dir="$(mktemp -d)"
trap 'rm -rf "$canary_dir"' EXIT
cat > "$canary_dir/leak.cpp" <<'EOF'
#include <cstdlib>
int main() { void* volatile p = std::malloc(31); p = nullptr; return 0; }
EOF
c++ -fsanitize=address -g "$canary_dir/leak.cpp" -o "$canary_dir/leak"
if ASAN_OPTIONS=detect_leaks=1 "$canary_dir/leak" > "$canary_dir/leak.log" 2>&1 ||
   ! grep -q "ERROR: LeakSanitizer: detected memory leaks" "$canary_dir/leak.log"; then
    cat "$canary_dir/leak.log"
    echo "reliability: LeakSanitizer does not report leaks on this machine"
    exit 1
fi

step "native test suite under ASan, UBSan and LeakSanitizer (preset asan)"
configure_and_build asan
asan_options="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
asan_options+=":detect_stack_use_after_return=1"
ASAN_OPTIONS="$asan_options" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "$build_root/asan" --output-on-failure --no-tests=error --parallel "$jobs"

step "concurrency tests under ThreadSanitizer (preset tsan)"
configure_and_build tsan --target reliability_concurrency_tests --target libmacpaint_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir "$build_root/tsan" --output-on-failure --no-tests=error \
        -R '^(reliability_concurrency_tests\.|libmacpaint_tests\.Threads\.)'

step "fuzzers, 64- and 32-bit"
BUILD_ROOT="$build_root" bash "$repo/scripts/fuzz.sh"

step "macpaint under valgrind memcheck"
configure_and_build native --target macpaint
macpaint="$build_root/native/bin/macpaint"
work="$canary_dir/memcheck"
mkdir -p "$work"
samples=("$repo"/examples/*.mac)
[ -e "${samples[0]}" ] || { echo "reliability: no sample in examples/"; exit 1; }
inputs=("${samples[@]}")
if [ -d "$fixtures" ]; then
    inputs+=("$fixtures"/arcollector_MILO.PIC "$fixtures"/chipwits_Screen_2.pntg)
else
    echo "reliability: $fixtures not found; memcheck on the samples alone"
fi
# A memcheck error exits 99; the program's own status must be the expected one.
memcheck() {
    local expected=$1
    shift
    local status=0
    valgrind --tool=memcheck --error-exitcode=99 --leak-check=full --quiet "$macpaint" "$@" \
        > "$work/out.log" 2>&1 || status=$?
    if [ "$status" -ne "$expected" ]; then
        cat "$work/out.log"
        echo "reliability: 'macpaint $*' exited $status under memcheck, not $expected"
        exit 1
    fi
    echo "memcheck clean: macpaint $*"
}
memcheck 0 info "${inputs[@]}"
memcheck 0 decode "${samples[0]}" -o "$work/sample.png"
memcheck 0 decode "${samples[0]}" -o "$work/sample.pbm"
mkdir -p "$work/decoded"
memcheck 0 decode "${inputs[@]}" -d "$work/decoded" -j 2
memcheck 0 encode "$work/sample.png" -o "$work/from-png.mac"
memcheck 0 encode "$work/sample.pbm" -o "$work/from-pbm.mac"
# encode's other readers, on the sample made into each format by its peers,
# a damaged file of each, and decode's TIFF writer.
convert "$work/sample.png" -quality 90 "$work/sample.jpg"
convert "$work/sample.png" "$work/sample.gif"
convert "$work/sample.png" -compress Group4 "$work/sample.tif"
convert "$work/sample.png" -type TrueColor "BMP3:$work/sample.bmp"
cwebp -quiet -lossless "$work/sample.png" -o "$work/sample.webp"
for format in jpg gif tif bmp webp; do
    memcheck 0 encode "$work/sample.$format" -o "$work/from-$format.mac"
    head -c 400 "$work/sample.$format" > "$work/cut.$format"
    memcheck 1 encode "$work/cut.$format" -o "$work/cut-$format.mac"
done
memcheck 0 decode "${samples[0]}" -o "$work/sample-out.tif"
head -c 1000 "${samples[0]}" > "$work/cut.mac"
memcheck 1 decode "$work/cut.mac" -o "$work/cut.png"
memcheck 1 info "$work/sample.png"
tail -c +129 "${samples[0]}" > "$work/sample.fork"
memcheck 0 info --json --force "${inputs[@]}" "$work/sample.fork"
memcheck 0 decode --force "$work/sample.fork" -o "$work/forced.png"
memcheck 0 decode --salvage "$work/cut.mac" -o "$work/salvaged.png"
memcheck 0 encode "$work/sample.pbm" -o "$work/named.mac" --name "Caf$(printf '\303\251') Moon"
memcheck 0 encode "$work/sample.pbm" -o "$work/plain.mac" --plain
memcheck 1 sheet "${inputs[@]}" "$work/sample.png" -o "$work/sheet.png" --columns 3
# The container readers (libarchive loaded for the zip): a zip by bsdtar
# holding the sample and a BinHex file of it by macutils' binhex, listed
# and decoded, and a cut BinHex file.
(cd "$(dirname "${samples[0]}")" && binhex -d -t PNTG -c MPNT "$(basename "${samples[0]}")") \
    > "$work/sample.hqx"
mkdir -p "$work/zipped"
cp "${samples[0]}" "$work/sample.hqx" "$work/zipped/"
bsdtar --format zip -C "$work" -cf "$work/art.zip" zipped
memcheck 0 list "$work/art.zip"
memcheck 0 list --json "$work/sample.hqx"
memcheck 0 decode "$work/art.zip" -d "$work/from-zip"
head -c 2000 "$work/sample.hqx" > "$work/cut.hqx"
memcheck 1 list "$work/cut.hqx"
memcheck 1 info "$work/art.zip" "$work/cut.hqx"
memcheck 0 sheet "$work/art.zip" -o "$work/zip-sheet.png"
# The writers for emulators: a volume of two pages, a sidecar, a BinHex file.
memcheck 0 encode "$work/sample.png" "$work/sample.pbm" --hfs "$work/pictures.img" --size 1440K
memcheck 0 encode "$work/sample.pbm" --appledouble -d "$work/doubled"
memcheck 0 encode "$work/sample.pbm" --binhex -o "$work/encoded.hqx"

step "the viewers' loaders under valgrind memcheck on damaged and hostile files"
configure_and_build native --target pixbuf_loader_tests --target qt_plugin_tests \
    --target plugin_test_data --target libmacpaint
plugin_tests="$build_root/native/tests/plugins"
loader_memcheck() {
    local status=0
    valgrind --tool=memcheck --error-exitcode=99 "$@" > "$work/loader.log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/loader.log"
        echo "reliability: '$*' exited $status under memcheck"
        exit 1
    fi
    echo "memcheck clean: ${*: -2}"
}
loader_memcheck --leak-check=full --quiet "$plugin_tests/pixbuf_loader_tests" \
    --gtest_filter='PixbufLoader.ADamaged*:PixbufLoader.Hostile*'
QT_QPA_PLATFORM=offscreen loader_memcheck --leak-check=full --quiet \
    "$plugin_tests/qt_plugin_tests" --gtest_filter='QtPlugin.OtherFilesAreNotClaimedAndDamagedOnesFail'
PYTHONMALLOC=malloc PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$repo/plugins/python" \
    LD_LIBRARY_PATH="$build_root/native/lib" MACPAINT_FIXTURES="$fixtures" MACPAINT_PROGRAM="$macpaint" \
    loader_memcheck --leak-check=no --quiet /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    "$repo/tests/plugins/test_pillow.py" -k 'damaged or other_files'

step "all reliability runs passed"
