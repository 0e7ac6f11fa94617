#!/usr/bin/env bash
# The Debian packages as a user meets them: built by scripts/package.sh,
# checked by lintian (no error and no warning allowed), searched for paths of
# the source and build trees (none allowed), installed together with dpkg -i,
# and then, from a folder outside the tree and from the installed files only:
#   - the command's package depends on each library the program loads by
#     name (the image libraries, libdeflate and libarchive, as the build found
#     them: MACPAINT_<NAME>_SONAME), at the version of the library's shlibs
#     file;
#   - the installed macpaint has the package's version and decodes a real
#     MacPaint file to its expected PBM, and through TIFF and back; it
#     encodes the file's picture as PNG, JPEG, GIF and WebP (made by the
#     program and its peers: ImageMagick, cwebp) back to the same pixels;
#   - the man page, the completion and the pkg-config file are where tools
#     look for them;
#   - the two installed example hosts (share/doc/macpaint/examples: the
#     library's one call, with `pkg-config libmacpaint`, and the module's
#     entry points, with `pkg-config macpaint`), built as their first lines
#     say, turn the file into its expected PBM;
#   - the MIME type (the database that shared-mime-info's trigger rebuilt)
#     names every real file image/x-macpaint through gio and xdg-mime, and
#     the file(1) rules call each a MacPaint image;
#   - the gdk-pixbuf loader, registered by gdk-pixbuf's trigger, reads every
#     real file to its PBM through python3-gi, and the thumbnailer entry makes
#     a thumbnail;
#   - a Qt program built against the installed Qt reads every real file to
#     its PBM through the installed plug-in, and what it writes reads back
#     with the command;
#   - the Pillow plug-in's tests pass against the installed package.
# The packages are purged at the end, leaving the machine as it was; one of
# them found installed at the start stops the check instead.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fixtures=$(cd "$root/../shared/fixtures" && pwd)
fixture=$fixtures/arcollector_MUST4.MAC

step() {
    printf '\n==> %s\n' "$*"
}
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

step "Debian packages: build"
mapfile -t debs < <(bash "$root/scripts/package.sh" | grep '\.deb$')
packages=()
for deb in "${debs[@]}"; do
    packages+=("$(dpkg-deb -f "$deb" Package)")
    [[ ${packages[-1]} != macpaint ]] || deb_command=$deb
done
[[ ${#packages[@]} -eq 8 && -n ${deb_command:-} ]] ||
    { echo "check_package: packages '${packages[*]}'" >&2; exit 1; }
for package in "${packages[@]}"; do
    if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        echo "check_package: $package is installed already; remove it first" >&2
        exit 1
    fi
done

step "Debian packages: lintian"
lintian --fail-on error,warning "${debs[@]}"

step "Debian packages: the command depends on the image libraries, which it loads by name"
depends=$(dpkg-deb -f "$deb_command" Depends | tr ',' '\n' | sed 's/^ *//')
sonames=$(sed -n 's/^MACPAINT_[A-Z]*_SONAME:INTERNAL=//p' "$root/build/package/CMakeCache.txt")
[ "$(wc -w <<<"$sonames")" -eq 7 ] || { echo "check_package: sonames '$sonames'" >&2; exit 1; }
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

step "Debian packages: no path of the source or build tree in them"
contents=$(mktemp -d)
for deb in "${debs[@]}"; do
    dpkg-deb -x "$deb" "$contents"
done
if grep -rlF "$root" "$contents"; then
    echo "check_package: these files hold the path $root" >&2
    exit 1
fi
rm -rf "$contents"

step "Debian packages: install"
scratch=$(mktemp -d)
cleanup() {
    "${sudo_cmd[@]}" dpkg --purge "${packages[@]}" >/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
"${sudo_cmd[@]}" dpkg -i "${debs[@]}"

step "Debian packages: the installed command at work"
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

examples=/usr/share/doc/macpaint/examples
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o picture_to_pbm "$examples/picture_to_pbm.c" \
    $(pkg-config --cflags --libs libmacpaint)
env -u MACPAINT_FILTER -u LD_LIBRARY_PATH ./picture_to_pbm "$fixture" library.pbm
cmp library.pbm "$fixture.pbm"
# shellcheck disable=SC2046 # the flags are words
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o module_to_pbm "$examples/module_to_pbm.c" \
    $(pkg-config --cflags --libs macpaint)
./module_to_pbm "$(pkg-config --variable=filtermodule macpaint)" "$fixture" module.pbm
cmp module.pbm "$fixture.pbm"

# The viewers' files, outside any build tree; a home of the check's own.
export XDG_DATA_HOME=$scratch/home
unset XDG_DATA_DIRS XDG_CURRENT_DESKTOP GDK_PIXBUF_MODULE_FILE QT_PLUGIN_PATH PYTHONPATH \
    MACPAINT_FILTER LD_LIBRARY_PATH
mkdir -p "$XDG_DATA_HOME" files

step "Debian packages: the MIME type and the file(1) rules"
count=0
for image in "$fixtures"/*; do
    case $image in *.pbm | */MANIFEST.tsv | */SOURCES.md) continue ;; esac
    count=$((count + 1))
    cp "$image" "files/picture-$count"
    for file in "$image" "files/picture-$count"; do
        type=$(gio info -a standard::content-type "$file" | sed -n 's/^ *standard::content-type: //p')
        [[ $type == image/x-macpaint ]] || { echo "check_package: gio calls $file $type" >&2; exit 1; }
        type=$(XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$file")
        [[ $type == image/x-macpaint ]] || { echo "check_package: xdg-mime calls $file $type" >&2; exit 1; }
        file -b -m /usr/share/file/magic/macpaint "$file" | grep -q '^MacPaint image' ||
            { echo "check_package: file -m calls $file otherwise" >&2; exit 1; }
    done
done
echo "$count files named image/x-macpaint by gio and xdg-mime, MacPaint by file -m"

step "Debian packages: the gdk-pixbuf loader"
cache=$(pkg-config --variable=gdk_pixbuf_cache_file gdk-pixbuf-2.0)
grep -q "$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)/libpixbufloader-macpaint.so" "$cache" ||
    { echo "check_package: gdk-pixbuf's trigger left the loader out of $cache" >&2; exit 1; }
/usr/bin/python3 "$root/tests/install/read_with_gdk_pixbuf.py" "$fixtures" "$scratch"
bash "$root/tests/plugins/check_thumbnailer.sh" /usr/share/thumbnailers/macpaint.thumbnailer \
    "$cache" /usr/share "$fixtures/arcollector_MILO.PIC" "$scratch"

step "Debian packages: the Qt plug-in"
# shellcheck disable=SC2046 # the flags are words
g++ -std=c++17 -fPIC -O1 -o read_with_qt "$root/tests/install/read_with_qt.cpp" \
    $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen ./read_with_qt "$fixtures" written.mac >read_with_qt.out
cat read_with_qt.out
first=$(tail -n 1 read_with_qt.out)
macpaint decode written.mac -o written.pbm
cmp written.pbm "$fixtures/$first.pbm"

step "Debian packages: the Pillow plug-in"
[[ $(/usr/bin/python3 -c 'import macpaint; print(macpaint.__file__)') == \
    /usr/lib/python3/dist-packages/macpaint/__init__.py ]]
PYTHONDONTWRITEBYTECODE=1 MACPAINT_FIXTURES=$fixtures MACPAINT_PROGRAM=/usr/bin/macpaint \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider --rootdir "$scratch" \
    "$root/tests/plugins/test_pillow.py"

step "Debian packages: passed"
