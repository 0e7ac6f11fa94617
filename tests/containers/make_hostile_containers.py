#!/usr/bin/env python3
"""Writes small hostile containers into a folder, with a list of them:
"NAME<TAB>REASON" a line, REASON what macpaint list must report of the
member. scripts/memory_check.sh runs list and decode on each.

usage: make_hostile_containers.py FOLDER PICTURE
PICTURE is a MacPaint file that the HFS volumes hold; hfsutils makes them.
"""
import binascii
import os
import struct
import subprocess
import sys
import zlib


def tar_header(name, claimed):
    """A ustar header of a regular file claiming `claimed` bytes."""
    header = bytearray(512)
    header[0:len(name)] = name.encode()
    header[100:108] = b"0000644\0"
    header[108:116] = b"0000000\0"
    header[116:124] = b"0000000\0"
    header[124:136] = b"%011o\0" % claimed
    header[136:148] = b"00000000000\0"
    header[156:157] = b"0"
    header[257:265] = b"ustar\x0000"
    header[148:156] = b" " * 8
    header[148:156] = b"%06o\0 " % sum(header)
    return bytes(header)


def tar_of(members):
    """A tar of (header, body) members, each body padded to its blocks."""
    out = b""
    for header, body in members:
        out += header + body + bytes(-len(body) % 512)
    return out + bytes(1024)


def deflated(megabytes, raw, byte=0):
    """`megabytes` MB of one byte deflated, as raw deflate or gzip, a MB at a time."""
    coder = zlib.compressobj(9, zlib.DEFLATED, -15 if raw else 31)
    block = bytes([byte]) * (1 << 20)
    return b"".join(coder.compress(block) for _ in range(megabytes)) + coder.flush()


def zip_claiming(name, data, claimed):
    """A zip of one deflated member whose headers claim `claimed` bytes."""
    crc = zlib.crc32(b"")
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), claimed,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data),
                          claimed, len(name), 0, 0, 0, 0, 0, 0) + name
    offset = len(local) + len(data)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), offset, 0)
    return local + data + central + end


BINHEX_DIGITS = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"


def binhex_coded(stream):
    """The BinHex 4.0 text of a stream already run-length coded."""
    digits = bytearray()
    for at in range(0, len(stream), 3):
        group = stream[at:at + 3]
        value = int.from_bytes(group.ljust(3, b"\0"), "big")
        for shift in (18, 12, 6, 0)[:len(group) + 1]:
            digits.append(BINHEX_DIGITS[(value >> shift) & 63])
    lines = b"\n".join(digits[at:at + 64] for at in range(0, len(digits), 64))
    return b"(This file must be converted with BinHex 4.0)\n:" + lines + b":\n"


def binhex_runs(run_count):
    """A BinHex header claiming a 4 GB data fork, then runs of 255 zeros
    (0x00 0x90 0xFF each) with no end: the runs claim 85 times their bytes."""
    header = b"\x07Picture\0PNTGMPNT\0\0" + struct.pack(">II", 0xFFFFFFF0, 0)
    header += struct.pack(">H", binascii.crc_hqx(header, 0))
    return binhex_coded(header + b"\x00\x90\xff" * run_count)


def hfs_volume(folder, picture):
    """An 800K HFS volume made by hfsutils holding `picture` as Picture."""
    image = os.path.join(folder, "volume.img")
    with open(image, "wb") as out:
        out.truncate(800 * 1024)
    # hfsutils keeps its current volume in $HOME/.hcwd: the folder is its home.
    env = dict(os.environ, HOME=folder)
    for command in (["hformat", "-l", "Hostile", image], ["hcopy", "-r", picture, ":Picture"],
                    ["humount"]):
        subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL)
    with open(image, "rb") as volume:
        data = bytearray(volume.read())
    os.remove(image)
    os.remove(os.path.join(folder, ".hcwd"))
    return data


def file_record(volume):
    """The offset of Picture's file record in the catalog leaf."""
    key = b"\0\0\0\0\x02\x07Picture"
    at = volume.index(key) - 1
    record = at + 1 + volume[at]
    record += record % 2
    assert volume[record] == 2, "not a file record"
    return record


def patched(volume, offset, value, width):
    out = bytearray(volume)
    out[offset:offset + width] = value.to_bytes(width, "big")
    return bytes(out)


def data_fork_offset(volume, record):
    """Where the file's data fork begins in the volume: its first extent's
    allocation block, past the volume's first block of them."""
    block_size, first_block = struct.unpack_from(">I", volume, 1024 + 20)[0], \
        struct.unpack_from(">H", volume, 1024 + 28)[0]
    start = struct.unpack_from(">H", volume, record + 74)[0]
    return first_block * 512 + start * block_size


def diskcopy(volume):
    """A DiskCopy 4.2 image of an 800K volume, its checksum set."""
    checksum = 0
    for (word,) in struct.iter_unpack(">H", volume):
        checksum = (checksum + word) & 0xFFFFFFFF
        checksum = ((checksum >> 1) | (checksum << 31)) & 0xFFFFFFFF
    name = b"\x07Hostile".ljust(64, b"\0")
    header = name + struct.pack(">IIIIBBH", len(volume), 0, checksum, 0, 1, 0x22, 0x0100)
    return header + volume


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_hostile_containers.py FOLDER PICTURE")
    folder, picture = sys.argv[1], sys.argv[2]
    volume = hfs_volume(folder, picture)
    record = file_record(volume)
    cases = [
        ("claims-8GB.tar", tar_of([(tar_header("huge.mac", 0o77777777777), bytes(512))]),
         "archive: the member claims"),
        ("claims-4GB.zip", zip_claiming(b"huge.mac", deflated(1, True), 0xFFFFFFF0),
         "archive: the member claims"),
        # Zeros unpack to what libarchive takes for an empty tar; 0xFF bytes to
        # members of 200 MB, each refused at the most a member may unpack to,
        # its memory given back before the next.
        ("gzip-bomb.tar",
         tar_of([(tar_header("zeros.gz", len(bomb)), bomb)
                 for bomb in [deflated(200, False)]]), ""),
        ("gzip-bombs-of-ones.tar",
         tar_of([(tar_header(f"ones{n}.gz", len(bomb)), bomb)
                 for n, bomb in enumerate([deflated(200, False, 0xFF)] * 3)]),
         "MiB a member may unpack to"),
        ("runs-claim-4GB.hqx", binhex_runs(40000), "BinHex: cut short"),
        ("fork-length-2GB.hfs", patched(volume, record + 26, 0x7FFFFFF0, 4),
         "larger than what the image holds"),
        ("extent-past-image.hfs", patched(volume, record + 74, 0xFFF0, 2),
         "past the volume's last block"),
        ("cut-in-the-fork.dsk", diskcopy(volume)[:84 + data_fork_offset(volume, record) + 1024],
         "larger than what the image holds"),
    ]
    with open(os.path.join(folder, "containers.tsv"), "w") as listing:
        for name, data, reason in cases:
            with open(os.path.join(folder, name), "wb") as out:
                out.write(data)
            listing.write(f"{name}\t{reason}\n")


if __name__ == "__main__":
    main()
