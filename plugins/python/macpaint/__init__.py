"""MacPaint pictures in Pillow, through libmacpaint.

Importing the package registers the format "MACPAINT" with Pillow: an opener,
a saver, the extensions .mac, .pntg, .pnt and .macp and the MIME type
image/x-macpaint. Every probe, load and save is the MacPaint filter module's,
reached through the C library libmacpaint.so.1 with ctypes.

    import macpaint
    from PIL import Image

    im = Image.open("picture.mac")      # mode "1", 576 x 720
    im.info["layout"]                   # "macbinary" or "plain"
    im.info["version"]                  # the data fork's version word
    im.info.get("mac_name")             # the Mac name of a MacBinary file
    im.save("copy.mac", name="Copy")    # MacBinary II; layout="plain": the data fork

A file the library cannot read raises MacPaintError, an OSError with the
library's words. Saving takes a 576 x 720 image of opaque black and white
pixels in any mode; another size, or a grey, colour or translucent pixel, is
refused (ValueError) rather than altered unasked.
"""

import ctypes
import functools

from PIL import Image, ImageFile

__all__ = ["MacPaintError", "MacPaintImageFile"]

WIDTH = 576
HEIGHT = 720
STRIDE = 72

# macpaint.h: results, layouts and flags.
_OK = 1
_ERR_READ = -7
_ERR_FORMAT = -9
_LAYOUT_PLAIN = 0
_LAYOUT_MACBINARY = 1
_LOAD_FORCE = 1
_NO_DATE = -(2**63)

# The module reads no more than a file's first 60,000 bytes.
_READ_LIMIT = 60000

# The data fork version that MacPaint 2.0 writes, which the module's probe
# does not claim unforced; a data fork of it is read forced.
_VERSION_3 = 3


class MacPaintError(OSError):
    """A failure of libmacpaint: its result code and its words for it."""

    def __init__(self, result, message):
        super().__init__(message)
        self.result = result


class _FileInfo(ctypes.Structure):
    _fields_ = [
        ("layout", ctypes.c_int32),
        ("version", ctypes.c_uint32),
        ("mac_name", ctypes.c_char * 256),
        ("type", ctypes.c_char * 5),
        ("creator", ctypes.c_char * 5),
        ("macbinary", ctypes.c_int32),
        ("created", ctypes.c_int64),
        ("modified", ctypes.c_int64),
    ]


class _SaveOptions(ctypes.Structure):
    _fields_ = [
        ("layout", ctypes.c_int32),
        ("mac_name", ctypes.c_char_p),
        ("white_is_one", ctypes.c_int32),
        ("created", ctypes.c_int64),
        ("modified", ctypes.c_int64),
    ]


@functools.lru_cache(maxsize=None)
def _library():
    lib = ctypes.CDLL("libmacpaint.so.1")
    handle = ctypes.c_void_p
    signatures = {
        "macpaint_message": (ctypes.c_char_p, [ctypes.c_int32]),
        "macpaint_module_open": (ctypes.c_int32, [ctypes.c_char_p, ctypes.POINTER(handle)]),
        "macpaint_module_close": (None, [handle]),
        "macpaint_probe_memory": (
            ctypes.c_int32,
            [handle, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, ctypes.POINTER(_FileInfo)],
        ),
        "macpaint_load_memory": (
            ctypes.c_int32,
            [handle, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32, ctypes.POINTER(handle)],
        ),
        "macpaint_image_rows": (ctypes.POINTER(ctypes.c_uint8), [handle]),
        "macpaint_image_info": (ctypes.POINTER(_FileInfo), [handle]),
        "macpaint_image_free": (None, [handle]),
        "macpaint_save_options_init": (None, [ctypes.POINTER(_SaveOptions)]),
        "macpaint_save_memory": (
            ctypes.c_int32,
            [
                handle,
                ctypes.c_char_p,
                ctypes.c_size_t,
                ctypes.POINTER(_SaveOptions),
                ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8)),
                ctypes.POINTER(ctypes.c_size_t),
            ],
        ),
        "macpaint_free": (None, [ctypes.c_void_p]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def _error(result):
    return MacPaintError(result, _library().macpaint_message(result).decode())


class _Module:
    """The filter module, open for the length of a with block."""

    def __enter__(self):
        self.handle = ctypes.c_void_p()
        result = _library().macpaint_module_open(None, ctypes.byref(self.handle))
        if result != _OK:
            raise _error(result)
        return self.handle

    def __exit__(self, *exc):
        _library().macpaint_module_close(self.handle)


def _flags_for(module, data):
    """The load flags for a file the module takes; SyntaxError for any
    other, so that Pillow goes on to its other formats (a file too short
    for the probe to decide is no MacPaint file either)."""
    lib = _library()
    result = lib.macpaint_probe_memory(module, data, len(data), 0, None)
    if result == _OK:
        return 0
    if result not in (_ERR_FORMAT, _ERR_READ):
        raise _error(result)
    info = _FileInfo()
    forced = lib.macpaint_probe_memory(module, data, len(data), _LOAD_FORCE, ctypes.byref(info))
    if forced == _OK and info.layout == _LAYOUT_PLAIN and info.version == _VERSION_3:
        return _LOAD_FORCE
    raise SyntaxError("not a MacPaint file")


def _info_of(info):
    """What the file says of itself, for im.info."""
    said = {
        "layout": "macbinary" if info.layout == _LAYOUT_MACBINARY else "plain",
        "version": info.version,
    }
    if info.layout == _LAYOUT_MACBINARY:
        said["mac_name"] = info.mac_name.decode("utf-8")
        said["mac_type"] = info.type.decode("mac_roman")
        said["mac_creator"] = info.creator.decode("mac_roman")
        for date in ("created", "modified"):
            seconds = getattr(info, date)
            if seconds != _NO_DATE:
                said[date] = seconds
    return said


def _decode(data):
    """The rows (1 bits black) and what the file says of itself."""
    lib = _library()
    with _Module() as module:
        flags = _flags_for(module, data)
        image = ctypes.c_void_p()
        result = lib.macpaint_load_memory(module, data, len(data), flags, ctypes.byref(image))
        if result != _OK:
            raise _error(result)
        try:
            rows = ctypes.string_at(lib.macpaint_image_rows(image), STRIDE * HEIGHT)
            said = _info_of(lib.macpaint_image_info(image).contents)
        finally:
            lib.macpaint_image_free(image)
    return rows, said


def _accept(prefix):
    # Pillow shows a plug-in the first 16 bytes only, and the MacBinary file
    # type lies at 65: every MacPaint file begins with a zero byte (MacBinary's
    # version, or the high byte of the version word), and the library's probe
    # decides the rest when the file is opened.
    return prefix[:1] == b"\0"


class MacPaintImageFile(ImageFile.ImageFile):
    format = "MACPAINT"
    format_description = "MacPaint"

    def _open(self):
        rows, said = _decode(self.fp.read(_READ_LIMIT))
        self.mode = "1"
        self._size = (WIDTH, HEIGHT)
        self.info.update(said)
        # The rows are decoded whole; Pillow's raw decoder takes them as they
        # are, "1;I" being a 1 bit black.
        self.im = Image.frombytes("1", self.size, rows, "raw", "1;I").im
        self.tile = []

    def load(self):
        # The rows were decoded when the file was opened. As Pillow's own
        # formats do once loaded, a file it opened by name is closed here; one
        # the caller handed over stays the caller's.
        if self._exclusive_fp and self.fp is not None:
            self.fp.close()
            self.fp = None
        return super().load()


def _rows_of(im):
    """The image's rows, 1 bits black; ValueError when it has no place in a
    MacPaint picture."""
    if im.size != (WIDTH, HEIGHT):
        raise ValueError("a MacPaint picture is 576 x 720 pixels, not %d x %d" % im.size)
    if im.mode != "1":
        colours = im.convert("RGBA").getcolors(2)
        if colours is None or any(c not in ((0, 0, 0, 255), (255, 255, 255, 255)) for _, c in colours):
            raise ValueError("a MacPaint picture holds only opaque black and white pixels")
        im = im.convert("L").convert("1", dither=Image.Dither.NONE)
    return im.tobytes("raw", "1;I")


def _save(im, fp, filename):
    lib = _library()
    rows = _rows_of(im)
    options = _SaveOptions()
    lib.macpaint_save_options_init(ctypes.byref(options))
    layout = im.encoderinfo.get("layout", "macbinary")
    if layout not in ("macbinary", "plain"):
        raise ValueError('the layout is "macbinary" or "plain", not %r' % (layout,))
    options.layout = _LAYOUT_PLAIN if layout == "plain" else _LAYOUT_MACBINARY
    name = im.encoderinfo.get("name")
    if name is not None:
        options.mac_name = name.encode("utf-8")
    data = ctypes.POINTER(ctypes.c_uint8)()
    size = ctypes.c_size_t()
    with _Module() as module:
        result = lib.macpaint_save_memory(
            module, rows, STRIDE, ctypes.byref(options), ctypes.byref(data), ctypes.byref(size)
        )
        try:
            if result != _OK:
                raise _error(result)
            fp.write(ctypes.string_at(data, size.value))
        finally:
            lib.macpaint_free(data)


Image.register_open(MacPaintImageFile.format, MacPaintImageFile, _accept)
Image.register_save(MacPaintImageFile.format, _save)
Image.register_extensions(MacPaintImageFile.format, [".mac", ".pntg", ".pnt", ".macp"])
Image.register_mime(MacPaintImageFile.format, "image/x-macpaint")
