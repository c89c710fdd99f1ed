"""The shared library libmaki.so.1 and the C declarations of maki/maki.h.

Which library: MAKI_LIBRARY's file when that is set (a build tree's, for its
tests); else the copy built into the package (pip's wheel and sdist carry
one); else, when the package was built without it (Debian's python3 package),
libmaki.so.1 by its soname from the system's library path.
"""
from __future__ import annotations

import ctypes
import os

SONAME = "libmaki.so.1"
BUNDLED = os.path.join(os.path.dirname(os.path.abspath(__file__)), SONAME)

WIDTH = 640
HEIGHT = 400
COLORS = 16
TEXT_BYTES = 23
# Any header text in UTF-8, with its terminating zero.
TEXT_UTF8_BYTES = 70
# Header, palette and flag_a: all a picture of no pixels takes.
MIN_PICTURE_BYTES = 1096
MAX_PICTURE_BYTES = 145096
# maki_text_from_utf8's flag: keep the longest whole-character prefix that fits.
TEXT_PREFIX = 1


class _SizedStruct(ctypes.Structure):
    """A struct of maki.h: made with its struct_size set, as every call wants."""

    def __init__(self, *args: object, **kwargs: object) -> None:
        super().__init__(*args, **kwargs)
        self.struct_size = ctypes.sizeof(self)


class InfoStruct(_SizedStruct):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("left", ctypes.c_int32),
        ("top", ctypes.c_int32),
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("x_density", ctypes.c_uint16),
        ("y_density", ctypes.c_uint16),
        ("depth", ctypes.c_int16),
        ("variant", ctypes.c_char),
        ("text", ctypes.c_uint8 * (TEXT_BYTES + 1)),
        ("text_length", ctypes.c_size_t),
        ("palette", (ctypes.c_uint8 * 3) * COLORS),
        ("picture_bytes", ctypes.c_size_t),
        ("complete", ctypes.c_int),
    ]


PROGRESS_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)


class DecodeOptionsStruct(_SizedStruct):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("row_order", ctypes.c_int),
        ("stride", ctypes.c_size_t),
        ("progress", PROGRESS_FN),
        ("progress_user_data", ctypes.c_void_p),
        ("scratch", ctypes.c_void_p),
    ]


class PictureStruct(_SizedStruct):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("indexes", ctypes.c_void_p),
        ("stride", ctypes.c_size_t),
        ("palette", (ctypes.c_uint8 * 3) * COLORS),
        ("variant", ctypes.c_char),
        ("text", ctypes.c_char_p),
        ("text_length", ctypes.c_size_t),
        ("double_width", ctypes.c_int),
    ]


class PixelsStruct(_SizedStruct):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("format", ctypes.c_int),
        ("width", ctypes.c_uint32),
        ("height", ctypes.c_uint32),
        ("stride", ctypes.c_size_t),
        ("data", ctypes.c_void_p),
        ("data_size", ctypes.c_size_t),
        ("palette", ctypes.c_void_p),
        ("palette_colors", ctypes.c_size_t),
    ]


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    size_t, data = ctypes.c_size_t, ctypes.c_void_p
    signatures = {
        "maki_status_message": (ctypes.c_char_p, [ctypes.c_int]),
        "maki_version_string": (ctypes.c_char_p, []),
        "maki_probe": (ctypes.c_int, [data, size_t]),
        "maki_get_info": (ctypes.c_int, [data, size_t, ctypes.POINTER(InfoStruct)]),
        "maki_text_to_utf8": (size_t, [data, size_t, ctypes.c_char_p, size_t]),
        "maki_text_from_utf8": (ctypes.c_int, [ctypes.c_char_p, size_t, data,
                                               ctypes.POINTER(size_t), ctypes.c_uint]),
        "maki_needed_bytes": (size_t, [data, size_t]),
        "maki_row_bytes": (size_t, [ctypes.c_int]),
        "maki_decode": (ctypes.c_int, [data, size_t, data, size_t,
                                       ctypes.POINTER(DecodeOptionsStruct)]),
        "maki_encoded_size": (ctypes.c_int, [ctypes.POINTER(PictureStruct),
                                             ctypes.POINTER(size_t)]),
        "maki_encode": (ctypes.c_int, [ctypes.POINTER(PictureStruct), data, size_t,
                                       ctypes.POINTER(size_t)]),
        "maki_indexes_from_pixels": (ctypes.c_int, [ctypes.POINTER(PixelsStruct), data, size_t,
                                                    data, ctypes.POINTER(ctypes.c_uint32),
                                                    ctypes.POINTER(ctypes.c_uint32)]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


class LibraryNotFoundError(ImportError):
    """libmaki could not be loaded; the message says how to get it."""


def _how_to_get_it(path: str) -> str:
    if path == BUNDLED:
        return "the package's own copy does not load on this machine: reinstall pillow-maki"
    if os.environ.get("MAKI_LIBRARY"):
        return ("MAKI_LIBRARY names a file that is not a loadable libmaki.so.1 of this version: "
                "point it at one (a build's maki/libmaki.so.1), or unset it")
    return ("this pillow_maki was built to use the system's libmaki: install it "
            "(on Debian: apt install libmaki1), or install the wheel that carries it in a "
            "virtual environment (python3 -m venv; pip install pillow-maki)")


def load() -> ctypes.CDLL:
    """Loads the library (MAKI_LIBRARY's file, the package's copy or the
    system's) and declares its functions; LibraryNotFoundError if it cannot."""
    path = os.environ.get("MAKI_LIBRARY") or (BUNDLED if os.path.exists(BUNDLED) else SONAME)
    try:
        return _declare(ctypes.CDLL(path))
    except (OSError, AttributeError) as error:
        # OSError: no such file or not loadable; AttributeError: a function missing (an older libmaki).
        raise LibraryNotFoundError(f"cannot load libmaki ({path}: {error}); "
                                   f"{_how_to_get_it(path)}", name=__name__, path=path) from error


lib = load()
