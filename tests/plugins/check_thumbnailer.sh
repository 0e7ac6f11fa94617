#!/usr/bin/env bash
# The thumbnailer entry as a file manager uses it: its MimeType names
# image/x-macpaint, and its Exec line, with the size, the file's URI and the
# output filled in as file managers fill them, makes a PNG
# thumbnail of a real MacPaint file no larger than the size asked for,
# through the loader in the private loaders.cache and the MIME database of
# the package file.
#
#   check_thumbnailer.sh THUMBNAILER LOADERS_CACHE MIME_DATA_DIR FIXTURE SCRATCH_PARENT
set -euo pipefail
entry=$1 cache=$2 data=$3 fixture=$4 parent=$5

mkdir -p "$parent"
scratch=$(mktemp -d "$parent/thumbnailer.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export GDK_PIXBUF_MODULE_FILE=$cache XDG_DATA_DIRS="$data:/usr/local/share:/usr/share" \
    XDG_DATA_HOME="$scratch/home"

grep -qx 'MimeType=image/x-macpaint;' "$entry" || { echo "no MacPaint MimeType in $entry" >&2; exit 1; }
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[[ -n $exec_line ]] || { echo "no Exec line in $entry" >&2; exit 1; }

# The Exec line's fields: %s the size, %u the file's URI, %o the output.
uri="file://$fixture"
out="$scratch/thumbnail.png"
read -r -a words <<<"$exec_line"
command=()
for word in "${words[@]}"; do
    case $word in
    %s) command+=(128) ;;
    %u) command+=("$uri") ;;
    %o) command+=("$out") ;;
    *) command+=("$word") ;;
    esac
done
"${command[@]}"

/usr/bin/python3 - "$out" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as im:
    assert im.format == "PNG", im.format
    assert max(im.size) <= 128 and min(im.size) > 0, im.size
    # A picture, not a blank: both black and white are in it.
    extrema = im.convert("L").getextrema()
    assert extrema[0] < 64 and extrema[1] > 192, extrema
    print("check_thumbnailer: %s, %d x %d" % (im.format, *im.size))
PY
