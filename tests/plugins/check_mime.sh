#!/usr/bin/env bash
# The MIME type and the file(1) rules as a desktop meets them: the package
# file built into a MIME database in a scratch data folder, which GIO reads
# before the system's (XDG_DATA_DIRS); then `gio info`, `xdg-mime query
# filetype` (through gio as GNOME has it, and through file(1) as elsewhere,
# with the rules on MAGIC) and `file -m` name each real file, under its own
# name and under one that no glob knows, image/x-macpaint (MacPaint), and a
# PNG and a text file otherwise.
#
#   check_mime.sh MIME_XML MAGIC_RULES FIXTURES SCRATCH_PARENT
set -euo pipefail
xml=$1 rules=$2 fixtures=$3 parent=$4

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/mime.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/data/mime/packages" "$scratch/home" "$scratch/files"
cp "$xml" "$scratch/data/mime/packages/"
update-mime-database "$scratch/data/mime" 2>/dev/null
export XDG_DATA_DIRS="$scratch/data:/usr/local/share:/usr/share" XDG_DATA_HOME="$scratch/home"
unset XDG_CURRENT_DESKTOP

gio_type() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
xdg_gnome_type() { XDG_CURRENT_DESKTOP=GNOME xdg-mime query filetype "$1"; }
xdg_generic_type() { MAGIC="$rules:/usr/share/misc/magic" xdg-mime query filetype "$1"; }

failures=0
expect() { # WHAT EXPECTED ACTUAL
    if [[ $2 != "$3" ]]; then
        echo "check_mime: $1: '$3', not '$2'" >&2
        failures=$((failures + 1))
    fi
}

count=0
for image in "$fixtures"/*; do
    case $image in *.pbm | */MANIFEST.tsv | */SOURCES.md) continue ;; esac
    name=$(basename "$image")
    count=$((count + 1))
    # A copy without its name: only the magic can tell it.
    unnamed="$scratch/files/picture-$count"
    cp "$image" "$unnamed"
    for file in "$image" "$unnamed"; do
        expect "gio info $file" image/x-macpaint "$(gio_type "$file")"
        expect "xdg-mime (GNOME) $file" image/x-macpaint "$(xdg_gnome_type "$file")"
        expect "xdg-mime (file) $file" image/x-macpaint "$(xdg_generic_type "$file")"
        expect "file -m $file" "MacPaint image" "$(file -b -m "$rules" "$file" | cut -d, -f1)"
    done
done
[[ $count -ge 33 ]] || { echo "check_mime: only $count fixtures in $fixtures" >&2; exit 1; }

# A data fork of version 3 (MacPaint 2.0's): FEMHEAD1.MAC without its
# MacBinary header, its data fork's length at bytes 83..86.
fork="$scratch/files/version-3"
/usr/bin/python3 -c '
import struct, sys
data = open(sys.argv[1], "rb").read()
(length,) = struct.unpack(">I", data[83:87])
open(sys.argv[2], "wb").write(data[128:128 + length])
' "$fixtures/arcollector_FEMHEAD1.MAC" "$fork"
expect "gio info $fork" image/x-macpaint "$(gio_type "$fork")"
expect "xdg-mime (file) $fork" image/x-macpaint "$(xdg_generic_type "$fork")"
expect "file -m $fork" "MacPaint image, version 3" "$(file -b -m "$rules" "$fork")"

# Files that are not MacPaint stay what they are.
printf '\x89PNG\r\n\x1a\n' >"$scratch/files/png"
head -c 2000 /dev/urandom >>"$scratch/files/png"
convert -size 16x16 xc:white "$scratch/files/white.png"
printf 'A text file, not a picture.\n' >"$scratch/files/notes.txt"
printf 'A text file, not a picture.\n' >"$scratch/files/notes"
for file in "$scratch/files/white.png" "$scratch/files/notes.txt" "$scratch/files/notes" "$scratch/files/png"; do
    for type in "$(gio_type "$file")" "$(xdg_gnome_type "$file")" "$(xdg_generic_type "$file")"; do
        [[ $type != image/x-macpaint ]] || { echo "check_mime: $file taken for MacPaint" >&2; failures=$((failures + 1)); }
    done
    ! file -b -m "$rules" "$file" | grep -q MacPaint ||
        { echo "check_mime: file -m takes $file for MacPaint" >&2; failures=$((failures + 1)); }
done
expect "gio info white.png" image/png "$(gio_type "$scratch/files/white.png")"
expect "gio info notes" text/plain "$(gio_type "$scratch/files/notes")"

[[ $failures -eq 0 ]] || { echo "check_mime: $failures failures" >&2; exit 1; }
echo "check_mime: $count fixtures named image/x-macpaint; PNG and text files not"
