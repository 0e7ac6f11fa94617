"""The Pillow plug-in as a script meets it: `import macpaint`, then Pillow's
own Image.open and Image.save. Each real file opens to its PBM's pixels; a
save reads back with the macpaint command; a damaged file raises the
library's words; what a MacPaint picture cannot hold is refused.

Run by ctest with PYTHONPATH at plugins/python, the built libmacpaint.so.1
on LD_LIBRARY_PATH, MACPAINT_FIXTURES at the real files and MACPAINT_PROGRAM
the built command."""

import ctypes
import io
import os
import pathlib
import struct
import subprocess

import pytest
from PIL import Image, UnidentifiedImageError

import macpaint

FIXTURES = pathlib.Path(os.environ["MACPAINT_FIXTURES"])
PROGRAM = os.environ["MACPAINT_PROGRAM"]
WIDTH, HEIGHT, STRIDE = 576, 720, 72


def fixture_images():
    return sorted(
        p for p in FIXTURES.iterdir()
        if p.is_file() and p.suffix != ".pbm" and p.name not in ("MANIFEST.tsv", "SOURCES.md")
    )


def pbm_rows(path):
    """The raster of a raw 576 x 720 PBM: 720 rows of 72 bytes, 1 bits black."""
    data = path.read_bytes()
    fields = data.split(maxsplit=3)
    assert fields[:3] == [b"P4", b"576", b"720"], path
    rows = fields[3]
    assert len(rows) == STRIDE * HEIGHT, path
    return rows


def rows_of(im):
    assert im.size == (WIDTH, HEIGHT)
    return im.convert("1").tobytes("raw", "1;I")


def decoded_by_command(path, tmp_path):
    pbm = tmp_path / "decoded-by-command.pbm"
    subprocess.run([PROGRAM, "decode", str(path), "-o", str(pbm), "--format", "pbm"], check=True)
    return pbm_rows(pbm)


@pytest.mark.parametrize("path", fixture_images(), ids=lambda p: p.name)
def test_each_fixture_opens_to_its_pbm_pixels(path):
    with Image.open(path) as im:
        assert im.format == "MACPAINT"
        assert im.mode == "1"
        assert rows_of(im) == pbm_rows(pathlib.Path(str(path) + ".pbm"))
        assert im.info["layout"] in ("macbinary", "plain")
        assert im.info["version"] >= 0
        if im.info["layout"] == "macbinary":
            assert im.info["mac_type"] == "PNTG"
            assert "mac_name" in im.info
        else:
            assert "mac_name" not in im.info


def test_there_are_fixtures():
    assert len(fixture_images()) >= 33


def test_a_file_object_and_a_name_without_the_suffix_open_alike(tmp_path):
    path = FIXTURES / "arcollector_MILO.PIC"
    with Image.open(io.BytesIO(path.read_bytes())) as im:
        assert rows_of(im) == pbm_rows(pathlib.Path(str(path) + ".pbm"))
        assert im.info["layout"] == "macbinary"
        name = im.info["mac_name"]
    assert name
    assert name == Image.open(path).info["mac_name"]


def test_a_data_fork_of_version_3_opens():
    wrapped = (FIXTURES / "arcollector_FEMHEAD1.MAC").read_bytes()
    (length,) = struct.unpack(">I", wrapped[83:87])
    fork = wrapped[128:128 + length]
    assert fork[:4] == b"\0\0\0\3"
    with Image.open(io.BytesIO(fork)) as im:
        assert im.info == {"layout": "plain", "version": 3}
        assert rows_of(im) == pbm_rows(FIXTURES / "arcollector_FEMHEAD1.MAC.pbm")


@pytest.mark.parametrize("layout", ["macbinary", "plain"])
def test_a_save_reads_back_with_the_command(tmp_path, layout):
    source = FIXTURES / "chipwits_CW_Title.pntg"
    out = tmp_path / "saved.mac"
    with Image.open(source) as im:
        im.save(out, name="Saved from Pillow", layout=layout)
    assert decoded_by_command(out, tmp_path) == pbm_rows(pathlib.Path(str(source) + ".pbm"))
    with Image.open(out) as back:
        assert back.info["layout"] == layout
        if layout == "macbinary":
            assert back.info["mac_name"] == "Saved from Pillow"


def test_black_and_white_in_another_mode_saves_as_the_same_picture(tmp_path):
    source = FIXTURES / "arcollector_MUST4.MAC"
    out = tmp_path / "rgb.pntg"
    with Image.open(source) as im:
        im.convert("RGB").save(out)
    assert decoded_by_command(out, tmp_path) == pbm_rows(pathlib.Path(str(source) + ".pbm"))


@pytest.mark.parametrize(
    "image",
    [
        Image.new("1", (WIDTH + 1, HEIGHT), 1),
        Image.new("1", (100, 100), 1),
        Image.new("L", (WIDTH, HEIGHT), 128),
        Image.new("RGB", (WIDTH, HEIGHT), (255, 0, 0)),
        Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 128)),
    ],
    ids=["wider", "smaller", "grey", "red", "translucent"],
)
def test_what_a_macpaint_picture_cannot_hold_is_refused(tmp_path, image):
    with pytest.raises(ValueError):
        image.save(tmp_path / "refused.mac")


def test_an_unknown_layout_is_refused(tmp_path):
    with pytest.raises(ValueError):
        Image.new("1", (WIDTH, HEIGHT), 1).save(tmp_path / "x.mac", layout="round")


def version_2_header():
    return b"\0\0\0\2" + bytes(508)


def library_message(result):
    message = ctypes.CDLL("libmacpaint.so.1").macpaint_message
    message.restype = ctypes.c_char_p
    message.argtypes = [ctypes.c_int32]
    return message(result).decode()


ERR_ROW, ERR_READ = 0, -7


@pytest.mark.parametrize(
    "data,result",
    [
        ((FIXTURES / "arcollector_MUST4.MAC").read_bytes()[:1000], ERR_READ),
        (version_2_header() + b"\x7f" + b"\xaa" * 2000, ERR_ROW),
        (b"\0\1x" + bytes(62) + b"PNTGMPNT" + bytes(55), ERR_READ),
        (version_2_header() + bytes(8 << 20), ERR_READ),
    ],
    ids=["cut short", "row overrun", "MacBinary header alone", "eight megabytes of nothing"],
)
def test_a_damaged_file_raises_the_librarys_words(data, result):
    with pytest.raises(OSError) as raised:
        Image.open(io.BytesIO(data))
    assert isinstance(raised.value, macpaint.MacPaintError)
    assert raised.value.result == result
    assert str(raised.value) == library_message(result)


def test_other_files_are_left_to_other_formats():
    png = io.BytesIO()
    Image.new("1", (8, 8)).save(png, "PNG")
    png.seek(0)
    assert Image.open(png).format == "PNG"
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\0\0\0\7" + bytes(2000)))
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"hello, world\n" * 100))
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(bytes(50)))
