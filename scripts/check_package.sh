#!/usr/bin/env bash
# The Debian package as a user meets it: built by scripts/package.sh, checked
# by lintian (no error allowed; warnings are shown), searched for paths of
# the source and build trees (none allowed), installed with dpkg -i,
# and then, from a folder outside the tree:
#   - the package depends on each library the program loads by name (the
#     image libraries and libarchive)
#     (as the build found them: MACPAINT_<NAME>_SONAME), at the version of
#     the library's shlibs file;
#   - the installed macpaint has the package's version and decodes a real
#     MacPaint file to its expected PBM, and through TIFF and back; it
#     encodes the file's picture as PNG, JPEG, GIF and WebP (made by the
#     program and its peers: ImageMagick, cwebp) back to the same pixels;
#   - the man page, the completion and the pkg-config file are where tools
#     look for them;
#   - a C program compiled against the installed headers with
#     `pkg-config --cflags --libs macpaint` loads the installed module and
#     probes the file.
# The package is purged at the end, leaving the machine as it was; an
# installed macpaint package found at the start stops the check instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixture=$(cd "$root/../shared/fixtures" && pwd)/arcollector_MUST4.MAC

step() {
    printf '\n==> %s\n' "$*"
}
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

if dpkg-query -W -f='${Status}' macpaint 2>/dev/null | grep -q "ok installed"; then
    echo "check_package: a macpaint package is installed already; remove it first" >&2
    exit 1
fi

step "Debian package: build"
deb=$(bash "$root/scripts/package.sh" | tail -n 1)

step "Debian package: lintian"
lintian --fail-on error "$deb"

step "Debian package: depends on the image libraries, which the program loads by name"
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//')
sonames=$(sed -n 's/^MACPAINT_[A-Z]*_SONAME:INTERNAL=//p' "$root/build/package/CMakeCache.txt")
[ "$(wc -w <<<"$sonames")" -eq 6 ] || { echo "check_package: sonames '$sonames'" >&2; exit 1; }
for soname in $sonames; do
    # A shlibs line: library name, version, dependency (libpng16.so.16 is
    # "libpng16 16 libpng16-16 (>= 1.6.2-1)").
    needed=$(awk -v name="${soname%.so.*}" -v version="${soname##*.so.}" \
        '$1 == name && $2 == version { $1 = $2 = ""; sub(/^ +/, ""); print; exit }' \
        /var/lib/dpkg/info/*.shlibs)
    [ -n "$needed" ] || { echo "check_package: no shlibs entry for $soname" >&2; exit 1; }
    grep -qxF "$needed" <<<"$depends" ||
        { echo "check_package: Depends lacks $needed ($soname): $depends" >&2; exit 1; }
done

step "Debian package: no path of the source or build tree in it"
contents=$(mktemp -d)
dpkg-deb -x "$deb" "$contents"
if grep -rlF "$root" "$contents"; then
    echo "check_package: these files hold the path $root" >&2
    exit 1
fi
rm -rf "$contents"

step "Debian package: install"
scratch=$(mktemp -d)
cleanup() {
    "${sudo_cmd[@]}" dpkg --purge macpaint >/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
"${sudo_cmd[@]}" dpkg -i "$deb"

step "Debian package: the installed files at work"
cd "$scratch"
installed=$(command -v macpaint)
[[ $installed == /usr/bin/macpaint ]] || { echo "macpaint runs from '$installed'" >&2; exit 1; }
version=$(macpaint --version)
[[ $version == "macpaint $(dpkg-query -W -f='${Version}' macpaint)" ]] ||
    { echo "the installed macpaint says '$version'" >&2; exit 1; }
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint decode "$fixture" -o decoded.pbm
cmp decoded.pbm "$fixture.pbm"
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint decode "$fixture" -o decoded.tif
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint encode decoded.tif -o again.mac
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint decode again.mac -o again.pbm
cmp again.pbm "$fixture.pbm"
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint decode "$fixture" -o picture.png
convert picture.png picture.jpg
convert picture.png picture.gif
cwebp -quiet -lossless picture.png -o picture.webp
for input in picture.png picture.jpg picture.gif picture.webp; do
    # Threshold: JPEG's black and white come back near, not at, 0 and 255.
    env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint encode "$input" -o again.mac \
        --dither threshold
    env -u MACPAINT_FILTER -u LD_LIBRARY_PATH macpaint decode again.mac -o again.pbm
    cmp again.pbm "$fixture.pbm" || { echo "check_package: $input came back otherwise" >&2; exit 1; }
done
macpaint info "$fixture"

zcat /usr/share/man/man1/macpaint.1.gz | groff -man -ww -z
bash -c 'source /usr/share/bash-completion/completions/macpaint && complete -p macpaint' >/dev/null

# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o probe_host "$root/tests/install/probe_host.c" \
    $(pkg-config --cflags --libs macpaint)
./probe_host "$(pkg-config --variable=filtermodule macpaint)" "$fixture"

step "Debian package: passed"
