"""MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours) in Python, over libmaki.

    import pillow_maki

    picture = maki.open("CAT.MKI")
    print(picture.info.text, picture.info.palette[0])
    pixels = picture.rgba()        # 640 * 400 * 4 bytes, top row first

    data = maki.encode(picture.indexes(), picture.info.palette, text="cat")

Every call goes to the shared library libmaki.so.1; a picture the library
refuses raises MakiError with its status and message.
"""
from __future__ import annotations

import builtins
import ctypes
import enum
import os
from dataclasses import dataclass
from typing import BinaryIO, Sequence, Tuple, Union

from . import _library
from ._library import COLORS, HEIGHT, MAX_PICTURE_BYTES, MIN_PICTURE_BYTES, TEXT_BYTES, WIDTH

__all__ = [
    "COLORS", "HEIGHT", "MAX_PICTURE_BYTES", "MIN_PICTURE_BYTES", "TEXT_BYTES", "WIDTH",
    "Format", "Info", "MakiError", "Picture", "Status",
    "encode", "info", "library_version", "open", "probe",
]

Buffer = Union[bytes, bytearray, memoryview]
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
Colour = Tuple[int, int, int]

# The header text is Shift_JIS as a rule; CP932 is the form PC-98 software
# wrote. The writer stores a str in it; reading goes through the library, so
# that the same bytes read the same here as in every other door.
TEXT_ENCODING = "cp932"


class Status(enum.IntEnum):
    """The library's answers (maki_status)."""
    OK = 0
    NOT_MAKI = 1
    TRUNCATED = 2
    STOPPED = 3
    BAD_ARGUMENT = 4
    BUFFER_TOO_SMALL = 5
    OUT_OF_MEMORY = 6
    BAD_INDEX = 7
    BAD_VARIANT = 8
    TEXT_TOO_LONG = 9


class Format(enum.IntEnum):
    """Pixel formats of a decode (maki_format)."""
    PACKED4 = 0  #: 320 bytes a row, the left pixel in the high nibble
    INDEX8 = 1   #: 640 bytes a row, one colour index a pixel
    RGBA8 = 2    #: 2560 bytes a row: red, green, blue, 255
    RGB8 = 3     #: 1920 bytes a row
    BGRA8 = 4    #: 2560 bytes a row: blue, green, red, 255


class MakiError(Exception):
    """The library refused: `status` says why, `message` in its own words."""

    def __init__(self, status: int, message: str | None = None) -> None:
        try:
            self.status: Status | int = Status(status)
        except ValueError:
            self.status = status
        self.message = message if message is not None else _status_message(status)
        super().__init__(self.message)


def _status_message(status: int) -> str:
    message: bytes = _library.lib.maki_status_message(status)
    return message.decode("ascii", "replace")


def _check(status: int) -> None:
    if status != Status.OK:
        raise MakiError(status)


@dataclass(frozen=True)
class Info:
    """What a picture's header says."""
    width: int              #: 640
    height: int             #: 400, or 200 for double-width pixels
    x_density: int          #: 2 for double-width pixels, else 1
    y_density: int          #: 1
    depth: int              #: 4 bits a pixel
    variant: str            #: byte 6 as stored: "A", "B" or any other character
    text_bytes: bytes       #: the header text as stored, up to its first zero
    palette: Tuple[Colour, ...]  #: 16 (red, green, blue), 0 to 255
    picture_bytes: int      #: the picture's length, as its flags give it
    complete: bool          #: whether the data holds the whole picture

    @property
    def text(self) -> str:
        """The header text read as the library reads it: CP932, one U+FFFD for
        each byte or pair of bytes with no character there."""
        return _header_text(self.text_bytes)

    @property
    def double_width(self) -> bool:
        return self.x_density == 2


def _header_text(stored: bytes) -> str:
    out = ctypes.create_string_buffer(_library.TEXT_UTF8_BYTES)
    length = _library.lib.maki_text_to_utf8(stored, len(stored), out, len(out))
    if length >= len(out):
        # Longer than any header text: measure, then convert the whole.
        out = ctypes.create_string_buffer(length + 1)
        _library.lib.maki_text_to_utf8(stored, len(stored), out, len(out))
    return out.value.decode("utf-8")


def _as_bytes(data: Buffer) -> bytes:
    return data if isinstance(data, bytes) else bytes(data)


def _read_info(data: bytes) -> Info:
    record = _library.InfoStruct()
    _check(_library.lib.maki_get_info(data, len(data), ctypes.byref(record)))
    return Info(
        width=record.width, height=record.height,
        x_density=record.x_density, y_density=record.y_density, depth=record.depth,
        variant=record.variant.decode("latin-1"),
        text_bytes=bytes(record.text[:record.text_length]),
        palette=tuple((c[0], c[1], c[2]) for c in record.palette),
        picture_bytes=record.picture_bytes, complete=bool(record.complete),
    )


def probe(data: Buffer) -> bool:
    """Whether the bytes begin a MAKI v1 picture (the signature "MAKI01")."""
    data = _as_bytes(data[:6])
    return bool(_library.lib.maki_probe(data, len(data)))


def info(data: Buffer) -> Info:
    """The header of the picture at the start of `data`, complete or not.

    Raises MakiError NOT_MAKI without the signature, TRUNCATED under 40 bytes.
    """
    return _read_info(_as_bytes(data[:MAX_PICTURE_BYTES]))


def _read_source(source: Source) -> bytes:
    if isinstance(source, (bytes, bytearray, memoryview)):
        return _as_bytes(source[:MAX_PICTURE_BYTES])
    if isinstance(source, (str, os.PathLike)):
        with builtins.open(source, "rb") as file:
            return file.read(MAX_PICTURE_BYTES)
    return bytes(source.read(MAX_PICTURE_BYTES))


class Picture:
    """A whole MAKI picture, checked: every decode of it succeeds."""

    def __init__(self, data: bytes, info: Info) -> None:
        self._data = data
        self.info = info

    @property
    def size(self) -> Tuple[int, int]:
        """(640, 400): the pixels every decode gives, double-width or not."""
        return (WIDTH, HEIGHT)

    @property
    def data(self) -> bytes:
        """The picture's bytes in the file, and no more."""
        return self._data

    def decode_into(self, out: Union[bytearray, memoryview], format: Format = Format.RGBA8,
                    *, stride: int = 0, bottom_up: bool = False) -> None:
        """Decodes into a writable buffer of at least 399 * stride + one row."""
        view = memoryview(out).cast("B")
        if view.readonly:
            raise TypeError("decode_into needs a writable buffer")
        options = _library.DecodeOptionsStruct()
        options.format = int(format)
        options.row_order = 1 if bottom_up else 0
        options.stride = stride
        target = (ctypes.c_char * view.nbytes).from_buffer(view)
        _check(_library.lib.maki_decode(self._data, len(self._data), target, view.nbytes,
                                        ctypes.byref(options)))

    def decode(self, format: Format = Format.RGBA8, *, bottom_up: bool = False) -> bytes:
        """The whole picture in `format`, tight rows, top row first unless bottom_up."""
        row = _library.lib.maki_row_bytes(int(format))
        if row == 0:
            raise MakiError(Status.BAD_ARGUMENT)
        out = bytearray(row * HEIGHT)
        self.decode_into(out, format, bottom_up=bottom_up)
        return bytes(out)

    def indexes(self) -> bytes:
        """640 x 400 colour indexes, 0 to 15, top row first."""
        return self.decode(Format.INDEX8)

    def packed(self) -> bytes:
        """Two pixels a byte, the left one in the high nibble."""
        return self.decode(Format.PACKED4)

    def rgba(self) -> bytes:
        return self.decode(Format.RGBA8)

    def rgb(self) -> bytes:
        return self.decode(Format.RGB8)

    def bgra(self) -> bytes:
        return self.decode(Format.BGRA8)


def open(source: Source) -> Picture:
    """Reads a picture from a path, a binary file or bytes.

    Raises MakiError (NOT_MAKI, TRUNCATED) unless the data holds a whole
    picture; OSError when the file cannot be read.
    """
    data = _read_source(source)
    header = _read_info(data)
    if not header.complete:
        raise MakiError(Status.TRUNCATED)
    return Picture(data[:header.picture_bytes], header)


def encode(indexes: Buffer, palette: Sequence[Colour], *, variant: str = "A",
           text: Union[str, bytes] = b"", double_width: bool = False,
           stride: int = 0) -> bytes:
    """Writes a MAKI v1 file of 640 x 400 colour indexes (0 to 15, top row first).

    `text` is stored as Shift_JIS, at most 23 bytes. Raises MakiError
    (BAD_INDEX, BAD_VARIANT, TEXT_TOO_LONG, BAD_ARGUMENT) for a picture the
    writer refuses; nothing is ever cut to fit.
    """
    pixels = _as_bytes(indexes)
    needed = (HEIGHT - 1) * (stride or WIDTH) + WIDTH
    if len(pixels) < needed:
        raise ValueError(f"indexes hold {len(pixels)} bytes, the picture needs {needed}")
    if len(palette) != COLORS:
        raise ValueError(f"the palette has {len(palette)} colours, not {COLORS}")
    stored = text.encode(TEXT_ENCODING) if isinstance(text, str) else bytes(text)
    variant_bytes = variant.encode("latin-1")
    if len(variant_bytes) != 1:
        raise ValueError("the variant is one character, 'A' or 'B'")

    colours = [tuple(colour) for colour in palette]
    if any(len(c) != 3 or not all(0 <= v <= 255 for v in c) for c in colours):
        raise ValueError("every colour is (red, green, blue), each 0 to 255")

    picture = _library.PictureStruct()
    # Points into `pixels` itself, which outlives the calls below.
    pixel_pointer = ctypes.c_char_p(pixels)
    picture.indexes = ctypes.cast(pixel_pointer, ctypes.c_void_p).value
    picture.stride = stride
    for entry, colour in zip(picture.palette, colours):
        entry[0], entry[1], entry[2] = colour
    picture.variant = variant_bytes
    picture.text = stored
    picture.text_length = len(stored)
    picture.double_width = int(double_width)

    size = ctypes.c_size_t()
    _check(_library.lib.maki_encoded_size(ctypes.byref(picture), ctypes.byref(size)))
    out = ctypes.create_string_buffer(size.value)
    written = ctypes.c_size_t()
    _check(_library.lib.maki_encode(ctypes.byref(picture), out, size.value,
                                    ctypes.byref(written)))
    return out.raw[:written.value]


def library_version() -> str:
    """The version of the libmaki actually loaded, e.g. "1.0.0"."""
    version: bytes = _library.lib.maki_version_string()
    return version.decode("ascii")
