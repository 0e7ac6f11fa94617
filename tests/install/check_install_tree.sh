#!/usr/bin/env bash
# The installed tree as a user and a packager meet it: `cmake --install` into
# a fresh prefix, the tree then moved elsewhere, and there
#   - no file holds a path of the source or build tree;
#   - every RUNPATH is relative to $ORIGIN;
#   - the kernel is libhostkrn.so.1.0.0 with its soname and development links;
#   - the installed macpaint, run from another folder, finds the moved module
#     by itself, and MACPAINT_FILTER still overrides it;
#   - libmacpaint is libmacpaint.so.1.1.0 with its soname and development
#     links, and the two installed example hosts (the library's one call,
#     and the module's entry points), each built with pkg-config and with
#     find_package(macpaint), turn FIXTURE into FIXTURE.pbm.
#
# Usage: check_install_tree.sh SOURCE_DIR BUILD_DIR FIXTURE
set -euo pipefail

source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)
fixture=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
    printf 'FAIL: %s\n' "$*" >&2
    failures=$((failures + 1))
}

cmake --install "$build_dir" --prefix "$scratch/installed" >"$scratch/install.log"
mv "$scratch/installed" "$scratch/tree"
tree=$scratch/tree
mkdir "$scratch/elsewhere"

libdir=$(dirname "$(find "$tree" -name 'libhostkrn.so.1' -print -quit)")
module=$(find "$tree" -path '*/macpaint/libfltmacpaint.so' -print -quit)
[[ -n $module ]] || fail "no macpaint/libfltmacpaint.so in the installed tree"

# Paths of the source or build tree, in any installed file.
while IFS= read -r file; do
    fail "${file#"$tree"/} holds the path of the source or build tree"
done < <(grep -rlF -e "$source_dir" -e "$build_dir" "$tree" || true)

# RUNPATHs, and the kernel's name and links.
while IFS= read -r file; do
    runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    IFS=: read -r -a entries <<<"$runpath"
    for entry in "${entries[@]}"; do
        [[ $entry == '$ORIGIN'* ]] ||
            fail "${file#"$tree"/} has the search path '$entry', not relative to \$ORIGIN"
    done
done < <(find "$tree" -type f \( -path '*/bin/*' -o -name '*.so*' \))
[[ $(readlink "$libdir/libhostkrn.so") == libhostkrn.so.1 ]] ||
    fail "libhostkrn.so does not link to libhostkrn.so.1"
[[ $(readlink "$libdir/libhostkrn.so.1") == libhostkrn.so.1.0.0 ]] ||
    fail "libhostkrn.so.1 does not link to libhostkrn.so.1.0.0"
readelf -d "$libdir/libhostkrn.so.1.0.0" | grep -qF '[libhostkrn.so.1]' ||
    fail "libhostkrn.so.1.0.0 has not the soname libhostkrn.so.1"
[[ $(readlink "$libdir/libmacpaint.so") == libmacpaint.so.1 ]] ||
    fail "libmacpaint.so does not link to libmacpaint.so.1"
[[ $(readlink "$libdir/libmacpaint.so.1") == libmacpaint.so.1.1.0 ]] ||
    fail "libmacpaint.so.1 does not link to libmacpaint.so.1.1.0"

# The installed command, from another folder, with no setting and no library
# path of the environment's.
run_macpaint() {
    (cd "$scratch/elsewhere" && env -u LD_LIBRARY_PATH "$@" "$tree/bin/macpaint" info "$fixture")
}
output=$(run_macpaint -u MACPAINT_FILTER 2>&1) ||
    fail "the installed macpaint failed on $fixture: $output"
[[ $output == *"MacPaint image, 576 x 720"* ]] ||
    fail "the installed macpaint said of $fixture: $output"

# MACPAINT_FILTER overrides: with the module moved out of its folder, the
# command fails alone and works with the setting.
mv "$module" "$scratch/elsewhere/moved.so"
if output=$(run_macpaint -u MACPAINT_FILTER 2>&1); then
    fail "the installed macpaint worked with its module gone: $output"
fi
output=$(run_macpaint MACPAINT_FILTER="$scratch/elsewhere/moved.so" 2>&1) ||
    fail "the installed macpaint failed with MACPAINT_FILTER set: $output"
mv "$scratch/elsewhere/moved.so" "$module"

export PKG_CONFIG_PATH=$libdir/pkgconfig

# The installed examples, each as its first lines say to build it.
examples=$(find "$tree" -path '*/doc/macpaint/examples' -type d -print -quit)
[[ -n $examples ]] || fail "no share/doc/macpaint/examples in the installed tree"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$scratch/picture_to_pbm" \
    "$examples/picture_to_pbm.c" $(pkg-config --cflags --libs libmacpaint) ||
    fail "the library's example did not build"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$scratch/module_to_pbm" \
    "$examples/module_to_pbm.c" $(pkg-config --cflags --libs macpaint) ||
    fail "the module's example did not build"
(cd "$scratch/elsewhere" &&
    env -u MACPAINT_FILTER LD_LIBRARY_PATH="$libdir" "$scratch/picture_to_pbm" "$fixture" library.pbm &&
    cmp library.pbm "$fixture.pbm") || fail "the library's example did not give $fixture.pbm"
(cd "$scratch/elsewhere" &&
    LD_LIBRARY_PATH="$libdir" "$scratch/module_to_pbm" "$(pkg-config --variable=filtermodule macpaint)" \
        "$fixture" module.pbm &&
    cmp module.pbm "$fixture.pbm") || fail "the module's example did not give $fixture.pbm"

cmake -S "$here/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$tree" \
    -DMACPAINT_EXAMPLES="$examples" \
    >"$scratch/consumer.log" 2>&1 || fail "find_package(macpaint) failed: $(cat "$scratch/consumer.log")"
cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1 ||
    fail "the find_package host did not build: $(cat "$scratch/consumer.log")"
(cd "$scratch/elsewhere" &&
    "$scratch/consumer/module_to_pbm" "$(cat "$scratch/consumer/module_path.txt")" "$fixture" consumer-module.pbm &&
    cmp consumer-module.pbm "$fixture.pbm") || fail "the find_package module host did not give $fixture.pbm"
(cd "$scratch/elsewhere" && "$scratch/consumer/picture_to_pbm" "$fixture" consumer.pbm &&
    cmp consumer.pbm "$fixture.pbm") || fail "the find_package library host did not give $fixture.pbm"

if ((failures > 0)); then
    printf '%d checks of the installed tree failed\n' "$failures" >&2
    exit 1
fi
