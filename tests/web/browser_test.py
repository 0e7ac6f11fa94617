#!/usr/bin/env python3
"""The page in a real browser: Debian's chromium, headless, driven over the
DevTools protocol, the page served from a folder on loopback with the
fixtures beside it.

  browser_test.py --site build/wasm/site --fixtures ../shared/fixtures \\
                  --macpaint build/native/bin/macpaint --scratch DIR

Every fixture opened by ?open= and by the file input shows its PBM's rows in
the page's canvas, pixel for pixel; the PNGs the page downloads hold the
same rows; a damaged file and one that is not MacPaint show their errors in
words and the page goes on; a PNG made into a MacPaint file in the page is
byte for byte what `macpaint encode` makes of it with the same options; an
address on another site is never fetched; and the page asks for nothing
beyond its own files and those it is told to open.
"""

import argparse
import base64
import json
import re
import shlex
import struct
import subprocess
import sys
import traceback
import urllib.parse
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from chromium import Browser, Site, fresh_folder  # noqa: E402

WIDTH, HEIGHT, STRIDE = 576, 720, 72
PAGE_FILES = {"/", "/index.html", "/app.js", "/style.css", "/macpaint.js", "/macpaint.wasm"}

# The canvas read back as MacPaint rows (1 bits black), with the count of
# pixels that are neither pure black nor pure white.
READ_CANVAS = """((id) => {
  const data = document.getElementById(id).getContext('2d').getImageData(0, 0, 576, 720).data;
  const rows = new Uint8Array(72 * 720);
  let grey = 0;
  for (let i = 0; i < 576 * 720; i += 1) {
    const [r, g, b, a] = data.subarray(4 * i, 4 * i + 4);
    if (a !== 255 || r !== g || g !== b || (r !== 0 && r !== 255)) grey += 1;
    if (r === 0) rows[i >> 3] |= 0x80 >> (i & 7);
  }
  let text = '';
  for (const byte of rows) text += String.fromCharCode(byte);
  return { rows: btoa(text), grey };
})"""


def pbm_rows(path):
    data = Path(path).read_bytes()
    assert data.startswith(b"P4"), path
    # "P4\n576 720\n" then the raster.
    return data[-STRIDE * HEIGHT:]


def png_file(path, width, height, pixels, colour_type):
    """An 8-bit PNG (grey 0, RGB 2, RGBA 6) of rows of pixel bytes, no gAMA
    or sRGB chunk."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + bytes(row) for row in pixels)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                           + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp_file(path, width, height, pixels):
    """A 24-bit uncompressed BMP of rows of RGB bytes, stored bottom row
    first, each row padded to 4 bytes."""
    pad = (4 - width * 3 % 4) % 4
    body = b"".join(bytes(c for x in range(width) for c in reversed(row[3 * x:3 * x + 3])) + bytes(pad)
                    for row in reversed(pixels))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    Path(path).write_bytes(header + info + body)


def png_rows(path):
    """The rows of a 1-bit grey PNG as the page writes it, 1 bits black."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body)
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert header == (WIDTH, HEIGHT, 1, 0, 0, 0, 0), header
    raw = zlib.decompress(idat)
    rows = bytearray()
    for y in range(HEIGHT):
        line = raw[y * (STRIDE + 1):(y + 1) * (STRIDE + 1)]
        assert line[0] == 0
        rows += bytes(~b & 0xFF for b in line[1:])
    return bytes(rows)


def zip_entries(path):
    """The names and contents of a zip of stored entries, by its central
    directory."""
    data = Path(path).read_bytes()
    end = data.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack("<HII", data[end + 10:end + 20])
    entries, at = {}, offset
    for _ in range(count):
        fields = struct.unpack("<IHHHHHHIIIHHHHHII", data[at:at + 46])
        method, crc, stored, name_length, local = fields[4], fields[7], fields[8], fields[10], fields[16]
        name = data[at + 46:at + 46 + name_length].decode()
        assert method == 0
        local_name = struct.unpack("<H", data[local + 26:local + 28])[0]
        body = data[local + 30 + local_name:local + 30 + local_name + stored]
        assert zlib.crc32(body) == crc, name
        entries[name] = body
        at += 46 + name_length
    assert at == offset + size
    return entries


def macbinary_crc(header):
    """The CRC of a MacBinary II header's first 124 bytes (CRC-16/XMODEM)."""
    crc = 0
    for byte in header[:124]:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


def without_dates(data, plain):
    """A file with its MacBinary dates and CRC cleared, once the CRC is seen
    to be right: the same file whenever it was made."""
    if plain:
        return data
    header = bytearray(data[:128])
    assert struct.unpack(">H", header[124:126])[0] == macbinary_crc(header), "bad MacBinary CRC"
    header[91:99] = bytes(8)
    header[124:126] = bytes(2)
    return bytes(header) + data[128:]


class Run:
    def __init__(self, args):
        self.args = args
        if not Path(args.macpaint).is_file():
            raise SystemExit(f"no macpaint command at {args.macpaint}: build the native preset first")
        self.scratch = fresh_folder(Path(args.scratch).resolve())
        self.downloads = self.scratch / "downloads"
        self.downloads.mkdir()
        self.fixtures = sorted(p for p in Path(args.fixtures).resolve().iterdir()
                               if p.with_name(p.name + ".pbm").exists())
        if not self.fixtures:
            raise SystemExit(f"no fixtures in {args.fixtures}")
        self.site = Site(args.site, {"fixtures": args.fixtures, "inputs": self.scratch})
        self.browser = Browser(self.scratch / "browser")
        self.browser.allow_downloads(self.downloads)
        self.asked = set()

    def url(self, query=""):
        return f"{self.site.origin}/index.html{query}"

    def open_address(self, names, folder="fixtures"):
        """Opens folder/name for each name through ?open=."""
        query = "&".join("open=" + urllib.parse.quote(f"{folder}/{name}", safe="/") for name in names)
        self.asked.update(f"/{folder}/{name}" for name in names)
        self.browser.navigate(self.url(f"?{query}"))
        self.browser.wait_for(f"document.body.dataset.opened === '{len(names)}'")

    def shown_rows(self, name, canvas="picture"):
        """Clicks the file's card; the rows its canvas shows."""
        self.click_card(name)
        self.browser.wait_for(f"document.body.dataset.shown === {json.dumps(name)}")
        shown = self.browser.evaluate(f"{READ_CANVAS}({canvas!r})")
        assert shown["grey"] == 0, f"{name}: {shown['grey']} pixels neither black nor white"
        return base64.b64decode(shown["rows"])

    def click_card(self, name):
        self.browser.evaluate("[...document.querySelectorAll('#grid button')]"
                              f".find((b) => b.dataset.name === {json.dumps(name)}).click()")

    def check_every_fixture_shown(self):
        for fixture in self.fixtures:
            rows = self.shown_rows(fixture.name)
            expected = pbm_rows(fixture.with_name(fixture.name + ".pbm"))
            if rows != expected:
                wrong = sum(a != b for a, b in zip(rows, expected))
                raise AssertionError(f"{fixture.name}: {wrong} of 51840 bytes differ from its PBM")

    def cases(self):
        return [
            ("fixtures_by_address", self.test_fixtures_by_address),
            ("fixtures_by_file_input", self.test_fixtures_by_file_input),
            ("zoom_is_pixel_exact", self.test_zoom),
            ("png_downloads", self.test_png_downloads),
            ("errors_in_words", self.test_errors),
            ("other_sites_refused", self.test_other_sites),
            ("encode_as_the_command", self.test_encode),
            ("no_other_requests", self.test_requests),
        ]

    def test_fixtures_by_address(self):
        self.open_address([f.name for f in self.fixtures])
        assert self.browser.evaluate("document.querySelectorAll('#grid [data-state=picture]').length") \
            == len(self.fixtures)
        self.check_every_fixture_shown()
        facts = self.browser.evaluate("document.getElementById('facts').innerText")
        assert "576 x 720, 1 bit per pixel" in facts, facts

    def test_fixtures_by_file_input(self):
        self.browser.navigate(self.url())
        self.browser.set_files("#files", self.fixtures)
        self.browser.wait_for(f"document.body.dataset.opened === '{len(self.fixtures)}'")
        self.check_every_fixture_shown()

    def test_zoom(self):
        self.open_address([self.fixtures[0].name])
        for zoom, size in (("1", [576, 720]), ("2", [1152, 1440])):
            self.browser.evaluate(f"document.querySelector('input[name=zoom][value=\"{zoom}\"]').click()")
            shown = self.browser.evaluate(
                "(() => { const r = document.getElementById('picture').getBoundingClientRect();"
                " return [Math.round(r.width) - 2, Math.round(r.height) - 2]; })()")
            assert shown == size, f"zoom {zoom}: {shown}"
        rendering = self.browser.evaluate(
            "getComputedStyle(document.getElementById('picture')).imageRendering")
        assert rendering == "pixelated", rendering

    def test_png_downloads(self):
        chosen = self.fixtures[:3]
        # A name with a '/' from its address, which the zip must not take
        # for a folder above the one it is unpacked in.
        for fixture in chosen[:2]:
            (self.scratch / fixture.name).write_bytes(fixture.read_bytes())
        (self.scratch / "sneaky.mac").write_bytes(chosen[2].read_bytes())
        self.open_address([f.name for f in chosen[:2]] + ["..%2Fsneaky.mac"], "inputs")
        self.shown_rows(chosen[1].name)
        one = self.browser.download("document.getElementById('download-png').click()", self.downloads)
        assert png_rows(one) == pbm_rows(chosen[1].with_name(chosen[1].name + ".pbm")), one.name
        archive = self.browser.download("document.getElementById('download-all').click()",
                                        self.downloads)
        entries = zip_entries(archive)
        for fixture, name in zip(chosen, [f.name.rsplit(".", 1)[0] + ".png" for f in chosen[:2]]
                                 + [".._sneaky.png"]):
            assert name in entries, f"{name} not in {sorted(entries)}"
            png = self.scratch / "from-zip.png"
            png.write_bytes(entries[name])
            assert png_rows(png) == pbm_rows(fixture.with_name(fixture.name + ".pbm")), name

    def test_errors(self):
        # A plain data fork whose first row's code is a literal of 128 bytes,
        # past the row's 72; a text file; then a good file, which still opens.
        damaged = self.scratch / "damaged.mac"
        damaged.write_bytes(b"\0\0\0\2" + bytes(508) + b"\x7f" + bytes(2000))
        (self.scratch / "notes.txt").write_text("not a picture\n" * 50)
        good = self.fixtures[0]
        (self.scratch / good.name).write_bytes(good.read_bytes())
        names = ["damaged.mac", "notes.txt", good.name]
        self.open_address(names, "inputs")
        messages = self.browser.evaluate(
            "Object.fromEntries([...document.querySelectorAll('#grid button')].map("
            "b => [b.dataset.name, b.dataset.state + ': ' + (b.querySelector('.error') || {}).textContent]))")
        expected = {name: self.command_error(self.scratch / name) for name in names[:2]}
        for name, words in expected.items():
            assert messages[name] == f"error: {words}", f"{name}: {messages[name]!r}, not {words!r}"
        assert messages[good.name].startswith("picture"), messages[good.name]
        self.click_card("damaged.mac")
        alert = self.browser.evaluate("document.getElementById('viewer-error').textContent")
        assert alert == f"damaged.mac: {expected['damaged.mac']}", alert
        assert self.shown_rows(good.name) == pbm_rows(good.with_name(good.name + ".pbm"))

    def command_error(self, path):
        """What `macpaint decode` says is wrong with a file: its message after
        the program's name and the file's."""
        result = subprocess.run([self.args.macpaint, "decode", str(path), "-o",
                                 str(self.scratch / "refused.pbm")],
                                capture_output=True, text=True, check=False)
        assert result.returncode == 1, result
        line = result.stderr.strip().splitlines()[-1]
        prefix = f"macpaint: {path}: "
        assert line.startswith(prefix), line
        words = line[len(prefix):]
        for lead in ("cannot decode: ", "cannot load: ", "cannot read: "):
            words = words.removeprefix(lead)
        # The command adds the row it stopped at, which it learns by the
        # salvaging load that its --salvage hint rests on; the page has no
        # such option and says what the library says.
        return re.sub(r" at row \d+$", "", words.split("; ")[0])

    def test_other_sites(self):
        self.browser.navigate(self.url("?open=http://localhost:9/elsewhere.mac"))
        self.browser.wait_for("document.body.dataset.opened === '1'")
        text = self.browser.evaluate("document.querySelector('#grid .error').textContent")
        assert "own site" in text, text
        assert not any(url.startswith("http://localhost:9/") for url in self.browser.requests)

    # The pictures the encode tests make, and the cases: the page's options
    # (form field: value) and the command's for the same.
    def pictures(self):
        made = {}
        # Colour gradients with a pattern, smaller than the page: placed 1:1.
        colour = [[((x * 255) // 299, (y * 255) // 199, ((x ^ y) & 0x3F) * 4) for x in range(300)]
                  for y in range(200)]
        made["colour.png"] = (300, 200, [[c for p in row for c in p] for row in colour], 2)
        # Grey larger than the page: scaled down to fit.
        made["large.png"] = (900, 1000, [[(x * 7 + y * 3) % 256 for x in range(900)]
                                         for y in range(1000)], 0)
        # Black, white and transparent: alpha that is all or nothing.
        made["sprite.png"] = (40, 30, [[c for x in range(40) for c in (
            (0, 0, 0, 255) if (x // 5 + y // 5) % 2 else (255, 255, 255, 0) if x < 20 else (200, 40, 90, 255))]
            for y in range(30)], 6)
        for name, (width, height, rows, kind) in made.items():
            png_file(self.scratch / name, width, height, rows, kind)
        # The same colours as a BMP, and the sprite as a GIF with a
        # transparent colour (ImageMagick's): formats the browser decodes
        # without loss, as the command does.
        width, height, rows, _ = made["colour.png"]
        bmp_file(self.scratch / "colour.bmp", width, height, rows)
        subprocess.run(["/usr/bin/convert", str(self.scratch / "sprite.png"),
                        str(self.scratch / "sprite.gif")], check=True)
        return made

    ENCODES = [
        ("colour.png", "colour.mac", {}, []),
        ("colour.png", "tone.mac",
         {"dither": "atkinson", "black": 20, "white": 230, "gamma": 1.4, "invert": True},
         ["--dither", "atkinson", "--levels", "20,230,1.4", "--invert"]),
        ("large.png", "large.mac", {"dither": "ordered", "layout": "plain"},
         ["--dither", "ordered", "--plain"]),
        ("large.png", "stretched.mac", {"placement": "stretch", "dither": "threshold", "threshold": 100},
         ["--stretch", "--dither", "threshold=100"]),
        ("sprite.png", "blocks.mac",
         {"placement": "scale", "scale": 7, "offset": True, "offset-x": -12, "offset-y": 40},
         ["--scale", "7", "--offset", "-12,40"]),
        ("colour.png", "caf\u00e9 \u2615.mac", {"placement": "fit"}, ["--fit"]),
        ("colour.bmp", "bitmap.mac", {"dither": "atkinson"}, ["--dither", "atkinson"]),
        ("sprite.gif", "sprite.mac", {"placement": "scale", "scale": 12}, ["--scale", "12"]),
    ]

    def test_encode(self):
        self.pictures()
        self.browser.navigate(self.url())
        for picture, output, options, arguments in self.ENCODES:
            made = int(self.browser.evaluate("document.body.dataset.made || '0'"))
            self.browser.set_files("#source", [self.scratch / picture])
            self.browser.wait_for(f"Number(document.body.dataset.made) > {made}")
            fields = {"placement": "automatic", "scale": 2, "offset": False, "offset-x": 0,
                      "offset-y": 0, "dither": "floyd-steinberg", "threshold": 128, "black": 0,
                      "white": 255, "gamma": 1, "invert": False, "layout": "macbinary",
                      "name": output, **options}
            state = self.browser.evaluate(f"""((fields) => {{
              for (const [id, value] of Object.entries(fields)) {{
                if (id === 'layout') {{
                  document.querySelector(`input[name=layout][value=${{value}}]`).checked = true;
                  continue;
                }}
                const field = document.getElementById(id);
                if (field.type === 'checkbox') field.checked = value; else field.value = value;
              }}
              document.getElementById('options').dispatchEvent(new Event('input'));
              return [document.getElementById('make-status').textContent,
                      document.getElementById('command').textContent];
            }})({json.dumps(fields)})""")
            # The page tells the command that makes the same file.
            told = shlex.join(["macpaint", "encode", picture, "-o", output, *arguments])
            assert state[1] == told, f"the page says {state[1]!r}, not {told!r}"
            page_file = self.browser.download("document.getElementById('download-mac').click()",
                                              self.downloads)
            assert page_file.name == output, f"downloaded as {page_file.name!r}, not {output!r}"
            command_file = self.scratch / "command" / output
            command_file.parent.mkdir(exist_ok=True)
            command = [self.args.macpaint, "encode", str(self.scratch / picture), "-o",
                       str(command_file), *arguments]
            subprocess.run(command, check=True, capture_output=True)
            plain = options.get("layout") == "plain"
            page_bytes, command_bytes = page_file.read_bytes(), command_file.read_bytes()
            # Both date the file by the picture's modification time, which
            # the browser gives as the file's lastModified.
            if page_bytes != command_bytes:
                raise AssertionError(f"{output}: the page's {len(page_bytes)} bytes are not the "
                                     f"command's {len(command_bytes)} ({state})")
            if not plain:
                assert without_dates(page_bytes, plain) != page_bytes, f"{output}: undated"
            shown = self.browser.evaluate(f"{READ_CANVAS}('preview')")
            assert shown["grey"] == 0
            assert base64.b64decode(shown["rows"]) == self.decoded(command_file), output

        # A picture put wholly off the page: the command's refusal, in words,
        # and no file to download.
        made = int(self.browser.evaluate("document.body.dataset.made"))
        self.browser.set_files("#source", [self.scratch / "colour.png"])
        self.browser.wait_for(f"Number(document.body.dataset.made) > {made}")
        status = self.browser.evaluate("""(() => {
          document.getElementById('offset').checked = true;
          document.getElementById('offset-x').value = 5000;
          document.getElementById('options').dispatchEvent(new Event('input'));
          return [document.getElementById('make-status').textContent,
                  document.getElementById('make-result').hidden];
        })()""")
        refused = subprocess.run([self.args.macpaint, "encode", str(self.scratch / "colour.png"),
                                  "-o", str(self.scratch / "off.mac"), "--offset", "5000,0"],
                                 capture_output=True, text=True, check=False)
        assert refused.returncode == 1, refused
        words = refused.stderr.strip().split(": ")[-1]
        assert status == [f"colour.png: {words}", True], (status, words)

    def decoded(self, mac):
        pbm = self.scratch / "decoded.pbm"
        subprocess.run([self.args.macpaint, "decode", str(mac), "-o", str(pbm)], check=True,
                       capture_output=True)
        return pbm_rows(pbm)

    def test_requests(self):
        origin = self.site.origin
        for url in self.browser.requests:
            if url.startswith(("data:", "blob:")):
                continue
            assert url.startswith(origin + "/"), f"asked for {url}"
            path = url[len(origin):].split("?")[0]
            assert path in PAGE_FILES or path in self.asked, f"asked for {url}"
        asked = {p.split("?")[0] for p in self.site.paths}
        assert asked <= PAGE_FILES | self.asked, asked - PAGE_FILES - self.asked
        assert not self.browser.exceptions, self.browser.exceptions

    def close(self):
        self.browser.close()
        self.site.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True, help="the built page's folder")
    parser.add_argument("--fixtures", required=True, help="the MacPaint fixtures with their PBMs")
    parser.add_argument("--macpaint", required=True, help="the native macpaint command")
    parser.add_argument("--scratch", required=True, help="a folder for the test's own files")
    args = parser.parse_args()
    run = Run(args)
    passed = failed = 0
    try:
        for name, case in run.cases():
            try:
                case()
            except Exception:  # every failure is reported, and the rest run
                failed += 1
                print(f"FAIL {name}")
                traceback.print_exc()
            else:
                passed += 1
                print(f"ok   {name}")
    finally:
        run.close()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
