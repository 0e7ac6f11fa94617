"""The installed gdk-pixbuf loader through python3-gi, as a GTK program
meets it: gdk-pixbuf's own loaders.cache (written by its dpkg trigger) and
the system's MIME database. Each real file loads to its PBM's pixels, and a
damaged one fails with the library's words.

    python3 read_with_gdk_pixbuf.py FIXTURES SCRATCH"""

import ctypes
import os
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

WIDTH, HEIGHT, STRIDE = 576, 720, 72


ERR_READ = -7


def library_message(result):
    message = ctypes.CDLL("libmacpaint.so.1").macpaint_message
    message.restype = ctypes.c_char_p
    message.argtypes = [ctypes.c_int32]
    return message(result).decode()


def pbm_rows(path):
    fields = open(path, "rb").read().split(maxsplit=3)
    assert fields[:3] == [b"P4", b"576", b"720"], path
    return fields[3]


def rows_of(pixbuf):
    assert (pixbuf.get_width(), pixbuf.get_height()) == (WIDTH, HEIGHT)
    pixels = pixbuf.get_pixels()
    stride, channels = pixbuf.get_rowstride(), pixbuf.get_n_channels()
    rows = bytearray(STRIDE * HEIGHT)
    for y in range(HEIGHT):
        line = pixels[y * stride:y * stride + WIDTH * channels:channels]
        for x, red in enumerate(line):
            if red == 0:
                rows[y * STRIDE + x // 8] |= 0x80 >> (x % 8)
    return bytes(rows)


def main(fixtures, scratch):
    names = sorted(n for n in os.listdir(fixtures)
                   if not n.endswith(".pbm") and n not in ("MANIFEST.tsv", "SOURCES.md"))
    assert len(names) >= 33, names
    for name in names:
        path = os.path.join(fixtures, name)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
        if rows_of(pixbuf) != pbm_rows(path + ".pbm"):
            sys.exit("read_with_gdk_pixbuf: %s differs from its PBM" % name)

    damaged = os.path.join(scratch, "damaged.mac")
    with open(os.path.join(fixtures, "arcollector_MUST4.MAC"), "rb") as real:
        open(damaged, "wb").write(real.read(1000))
    try:
        GdkPixbuf.Pixbuf.new_from_file(damaged)
        sys.exit("read_with_gdk_pixbuf: a file cut short loaded")
    except GLib.Error as error:
        # gdk-pixbuf names the file before the loader's words.
        assert error.message.endswith(": " + library_message(ERR_READ)), error.message
    print("read_with_gdk_pixbuf: %d files read to their PBMs; a damaged one refused" % len(names))


main(*sys.argv[1:])
