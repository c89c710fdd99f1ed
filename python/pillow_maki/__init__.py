"""MAKI v1 pictures ("MAKI01", 640 x 400, 16 colours) in Python, over libmaki.

    import pillow_maki

    picture = pillow_maki.open("CAT.MKI")
    print(picture.info.text, picture.info.palette[0])
    pixels = picture.rgba()        # 640 * 400 * 4 bytes, top row first

    data = pillow_maki.encode(picture.indexes(), picture.info.palette, text="cat")

Every call goes to the shared library libmaki (the package's own copy, or
the system's libmaki.so.1); a picture the library refuses raises MakiError
with its status and message, an argument of the wrong type or value
TypeError or ValueError before anything reaches the library.
"""
from __future__ import annotations

import builtins
import ctypes
import enum
import errno
import operator
import os
import stat
from dataclasses import dataclass
from typing import Any, BinaryIO, Sequence, Tuple, Union

from . import _library
from ._library import (COLORS, HEIGHT, MAX_PICTURE_BYTES, MIN_PICTURE_BYTES, TEXT_BYTES, WIDTH,
                       LibraryNotFoundError)

__all__ = [
    "COLORS", "HEIGHT", "MAX_PICTURE_BYTES", "MIN_PICTURE_BYTES", "TEXT_BYTES", "WIDTH",
    "Format", "Info", "LibraryNotFoundError", "MakiError", "Picture", "Status",
    "encode", "header_text", "indexes_from_pixels", "info", "library_version", "open", "probe",
]

Buffer = Union[bytes, bytearray, memoryview]
Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
Colour = Tuple[int, int, int]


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
    TEXT_UNREPRESENTABLE = 10
    TEXT_NOT_UTF8 = 11
    BAD_SIZE = 12
    TOO_MANY_COLORS = 13
    NOT_OPAQUE = 14


class Format(enum.IntEnum):
    """Pixel formats of a decode (maki_format)."""
    PACKED4 = 0  #: 320 bytes a row, the left pixel in the high nibble
    INDEX8 = 1   #: 640 bytes a row, one colour index a pixel
    RGBA8 = 2    #: 2560 bytes a row: red, green, blue, 255
    RGB8 = 3     #: 1920 bytes a row
    BGRA8 = 4    #: 2560 bytes a row: blue, green, red, 255


class MakiError(Exception):
    """The library refused: `status` says why, `message` in its own words;
    `position` is the (x, y) of the pixel in the way, when there is one."""

    def __init__(self, status: int, message: str | None = None,
                 position: Tuple[int, int] | None = None) -> None:
        try:
            self.status: Status | int = Status(status)
        except ValueError:
            self.status = status
        self.message = message if message is not None else _status_message(status)
        self.position = position
        if position is not None:
            self.message += f" (the pixel at x {position[0]}, y {position[1]})"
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
        return _read_text(self.text_bytes)

    @property
    def double_width(self) -> bool:
        return self.x_density == 2


def _read_text(stored: bytes) -> str:
    out = ctypes.create_string_buffer(_library.TEXT_UTF8_BYTES)
    length = _library.lib.maki_text_to_utf8(stored, len(stored), out, len(out))
    if length >= len(out):
        # Longer than any header text: measure, then convert the whole.
        out = ctypes.create_string_buffer(length + 1)
        _library.lib.maki_text_to_utf8(stored, len(stored), out, len(out))
    return out.value.decode("utf-8")


def _byte_view(data: Any, what: str) -> memoryview:
    """The bytes of any object with the buffer protocol, as one flat view
    (never bytes(data), which makes five zero bytes of the int 5)."""
    try:
        return memoryview(data).cast("B")
    except TypeError:
        raise TypeError(f"{what} must be bytes-like (and contiguous), "
                        f"not {type(data).__name__}") from None


def _prefix(data: Any, what: str, limit: int) -> bytes:
    return bytes(_byte_view(data, what)[:limit])


def _count(value: Any, what: str, limit: int) -> int:
    """A size, stride or count: an int from 0 to `limit`, checked here so that
    ctypes never wraps it into another one."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be an int, not {type(value).__name__}") from None
    if not 0 <= number <= limit:
        raise ValueError(f"{what} {number} is outside 0 to {limit}")
    return number


def _format(value: Any) -> Format:
    try:
        return Format(operator.index(value))
    except TypeError:
        raise TypeError(f"format must be a Format, not {type(value).__name__}") from None
    except ValueError:
        raise ValueError(f"no pixel format {value!r}: one of "
                         f"{', '.join(f.name for f in Format)}") from None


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
    head = _prefix(data, "data", 6)
    return bool(_library.lib.maki_probe(head, len(head)))


def info(data: Buffer) -> Info:
    """The header of the picture at the start of `data`, complete or not.

    Raises MakiError NOT_MAKI without the signature, TRUNCATED under 40 bytes.
    """
    return _read_info(_prefix(data, "data", MAX_PICTURE_BYTES))


def _read_stream(file: Any, limit: int = MAX_PICTURE_BYTES) -> bytes:
    """Reads from a binary file until it holds the whole picture, as far as
    its bytes tell (maki_needed_bytes), `limit` bytes, or the end of the file:
    a reader that gives short reads (a pipe, a socket, a raw file) is read
    again, and no byte past the picture is taken."""
    limit = _count(limit, "limit", MAX_PICTURE_BYTES)
    data = bytearray(MAX_PICTURE_BYTES)
    window = (ctypes.c_char * len(data)).from_buffer(data)
    have = 0
    while True:
        wanted = min(limit, _library.lib.maki_needed_bytes(window, have)) - have
        if wanted <= 0:
            break
        chunk = file.read(wanted)
        if chunk is None:
            raise BlockingIOError(errno.EAGAIN, "the file is non-blocking and has no data yet")
        piece = _byte_view(chunk, "read()'s answer")[:wanted]
        if not piece:
            break
        data[have:have + len(piece)] = piece
        have += len(piece)
    del window
    return bytes(data[:have])


def _read_path(path: Union[str, "os.PathLike[str]"]) -> bytes:
    # Opened without waiting (a FIFO would block until a writer came), then
    # refused unless it is a regular file, as the converter does.
    flags = os.O_RDONLY | getattr(os, "O_NONBLOCK", 0) | getattr(os, "O_NOCTTY", 0) | \
        getattr(os, "O_CLOEXEC", 0) | getattr(os, "O_BINARY", 0)
    descriptor = os.open(path, flags)
    try:
        if not stat.S_ISREG(os.fstat(descriptor).st_mode):
            raise OSError(errno.EINVAL, "not a regular file (to read a pipe or a device, "
                          "open it and pass the file)", os.fsdecode(path))
        if flags & getattr(os, "O_NONBLOCK", 0):
            os.set_blocking(descriptor, True)
        with builtins.open(descriptor, "rb", closefd=False) as file:
            return _read_stream(file)
    finally:
        os.close(descriptor)


def _read_source(source: Source) -> bytes:
    if isinstance(source, (str, os.PathLike)):
        return _read_path(source)
    if callable(getattr(source, "read", None)):
        return _read_stream(source)
    return _prefix(source, "the source (a path, bytes or a binary file)", MAX_PICTURE_BYTES)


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
        view = _byte_view(out, "out")
        if view.readonly:
            raise TypeError("decode_into needs a writable buffer")
        options = _library.DecodeOptionsStruct()
        options.format = _format(format)
        options.row_order = 1 if bottom_up else 0
        # A stride past the buffer could never fit; the library judges the rest.
        options.stride = _count(stride, "stride", view.nbytes)
        target = (ctypes.c_char * view.nbytes).from_buffer(view)
        _check(_library.lib.maki_decode(self._data, len(self._data), target, view.nbytes,
                                        ctypes.byref(options)))

    def decode(self, format: Format = Format.RGBA8, *, bottom_up: bool = False) -> bytes:
        """The whole picture in `format`, tight rows, top row first unless bottom_up."""
        format = _format(format)
        out = bytearray(_library.lib.maki_row_bytes(format) * HEIGHT)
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

    A file is read until the picture is whole or the file ends, at most
    145,096 bytes and never past the picture; a path must name a regular
    file. Raises MakiError (NOT_MAKI, TRUNCATED) unless the data holds a
    whole picture; OSError when the file cannot be read or is no regular file.
    """
    data = _read_source(source)
    header = _read_info(data)
    if not header.complete:
        raise MakiError(Status.TRUNCATED)
    return Picture(data[:header.picture_bytes], header)


def header_text(text: Union[str, Buffer], *, truncate: bool = False) -> bytes:
    """The header text bytes for `text`, by libmaki's one rule: a str is
    stored only if it reads back exactly (MakiError TEXT_UNREPRESENTABLE for
    "\u301c", "\xac", "\x80", private-use characters, NUL; TEXT_TOO_LONG
    past 23 bytes, unless `truncate` keeps the longest whole-character prefix
    that fits). Bytes are the text as stored: at most 23, no zero byte."""
    if isinstance(text, str):
        utf8 = text.encode("utf-8", "surrogatepass")
        out = (ctypes.c_uint8 * TEXT_BYTES)()
        length = ctypes.c_size_t()
        _check(_library.lib.maki_text_from_utf8(utf8, len(utf8), out, ctypes.byref(length),
                                                _library.TEXT_PREFIX if truncate else 0))
        return bytes(out[:length.value])
    stored = bytes(_byte_view(text, "text"))
    if b"\0" in stored:
        raise ValueError("the header text ends at its first zero byte: give no zero in it")
    if len(stored) > TEXT_BYTES:
        raise MakiError(Status.TEXT_TOO_LONG)
    return stored


def _colours(palette: Sequence[Colour], least: int = COLORS, most: int = COLORS) -> list[Colour]:
    if isinstance(palette, (str, bytes)) or not hasattr(palette, "__len__"):
        raise TypeError("the palette is a sequence of (red, green, blue)")
    if not least <= len(palette) <= most:
        wanted = str(most) if least == most else f"{least} to {most}"
        raise ValueError(f"the palette has {len(palette)} colours, not {wanted}")
    colours = []
    for colour in palette:
        try:
            values = tuple(operator.index(v) for v in colour)
        except TypeError:
            raise TypeError(f"a colour is three ints (red, green, blue), not {colour!r}") from None
        if len(values) != 3 or not all(0 <= v <= 255 for v in values):
            raise ValueError(f"every colour is (red, green, blue), each 0 to 255, not {colour!r}")
        colours.append((values[0], values[1], values[2]))
    return colours


def _variant(variant: Any) -> bytes:
    if not isinstance(variant, str):
        raise TypeError(f"the variant is 'A' or 'B' (a str), not {variant!r}")
    if len(variant) != 1 or not "\x01" <= variant <= "\xff":
        raise ValueError(f"the variant is one character, 'A' or 'B', not {variant!r}")
    return variant.encode("latin-1")


def encode(indexes: Buffer, palette: Sequence[Colour], *, variant: str = "A",
           text: Union[str, Buffer] = "", double_width: bool = False,
           stride: int = 0, truncate_text: bool = False) -> bytes:
    """Writes a MAKI v1 file of 640 x 400 colour indexes (0 to 15, top row first).

    `text` is the header text (see header_text; `truncate_text` cuts a str
    that does not fit at a character boundary). Raises MakiError (BAD_INDEX,
    BAD_VARIANT, TEXT_TOO_LONG, TEXT_UNREPRESENTABLE, BAD_ARGUMENT) for a
    picture the writer refuses, TypeError or ValueError for arguments of
    the wrong type or shape; nothing is ever changed to fit unless asked.
    """
    pixels = bytes(_byte_view(indexes, "indexes"))
    stride = _count(stride, "stride", len(pixels))
    needed = (HEIGHT - 1) * (stride or WIDTH) + WIDTH
    if len(pixels) < needed:
        raise ValueError(f"indexes hold {len(pixels)} bytes, the picture needs {needed}")
    colours = _colours(palette)
    variant_byte = _variant(variant)
    stored = header_text(text, truncate=bool(truncate_text))

    picture = _library.PictureStruct()
    # Points into `pixels` itself, which outlives the calls below.
    pixel_pointer = ctypes.c_char_p(pixels)
    picture.indexes = ctypes.cast(pixel_pointer, ctypes.c_void_p).value
    picture.stride = stride
    for entry, colour in zip(picture.palette, colours):
        entry[0], entry[1], entry[2] = colour
    picture.variant = variant_byte
    picture.text = stored
    picture.text_length = len(stored)
    picture.double_width = int(bool(double_width))

    size = ctypes.c_size_t()
    _check(_library.lib.maki_encoded_size(ctypes.byref(picture), ctypes.byref(size)))
    out = ctypes.create_string_buffer(size.value)
    written = ctypes.c_size_t()
    _check(_library.lib.maki_encode(ctypes.byref(picture), out, size.value,
                                    ctypes.byref(written)))
    return out.raw[:written.value]


_PIXEL_BYTES = {Format.INDEX8: 1, Format.RGB8: 3, Format.RGBA8: 4}


def indexes_from_pixels(pixels: Buffer, format: Format, *, width: int = WIDTH,
                        height: int = HEIGHT, stride: int = 0,
                        palette: Sequence[Colour] | None = None
                        ) -> Tuple[bytes, Tuple[Colour, ...]]:
    """The indexes and 16 colours that encode() takes for a picture as a
    host holds it (RGB8, RGBA8, or INDEX8 with its palette of 1 to 256
    colours), by libmaki's one rule for what can be written: an indexed
    picture of at most 16 palette entries keeps its indexes and palette,
    any other gets its own colours in the order they first appear. Raises
    MakiError (BAD_SIZE, NOT_OPAQUE, BAD_INDEX, TOO_MANY_COLORS, with the
    pixel's `position`) for a picture MAKI cannot hold as it is."""
    format = _format(format)
    if format not in _PIXEL_BYTES:
        raise ValueError(f"pictures to write are RGB8, RGBA8 or INDEX8, not {format.name}")
    data = bytes(_byte_view(pixels, "pixels"))
    record = _library.PixelsStruct()
    record.format = format
    record.width = _count(width, "width", 2**32 - 1)
    record.height = _count(height, "height", 2**32 - 1)
    record.stride = _count(stride, "stride", len(data))
    record.data = ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value
    record.data_size = len(data)
    table = None  # the palette's C copy, alive until the call returns
    if format == Format.INDEX8:
        if palette is None:
            raise TypeError("an INDEX8 picture needs its palette")
        colours = _colours(palette, 1, 256)
        table = (ctypes.c_uint8 * (3 * len(colours)))(*(v for c in colours for v in c))
        record.palette = ctypes.cast(table, ctypes.c_void_p).value
        record.palette_colors = len(colours)
    indexes = (ctypes.c_uint8 * (WIDTH * HEIGHT))()
    chosen = ((ctypes.c_uint8 * 3) * COLORS)()
    x, y = ctypes.c_uint32(), ctypes.c_uint32()
    status = _library.lib.maki_indexes_from_pixels(ctypes.byref(record), indexes, len(indexes),
                                                   chosen, ctypes.byref(x), ctypes.byref(y))
    if status in (Status.NOT_OPAQUE, Status.BAD_INDEX, Status.TOO_MANY_COLORS):
        raise MakiError(status, position=(x.value, y.value))
    _check(status)
    return bytes(indexes), tuple((c[0], c[1], c[2]) for c in chosen)


def library_version() -> str:
    """The version of the libmaki actually loaded, e.g. "1.0.0"."""
    version: bytes = _library.lib.maki_version_string()
    return version.decode("ascii")
