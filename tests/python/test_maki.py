"""The maki package against the golden pictures and the library's refusals."""
from __future__ import annotations

import io
import os
import subprocess
import sys
import threading

import pytest

import pillow_maki as maki
from conftest import ROOT, Golden, load_golden


def test_open_matches_golden(golden: Golden) -> None:
    picture = maki.open(golden.source)
    assert picture.size == (640, 400)
    assert picture.indexes() == golden.indexes
    assert picture.info.palette == golden.palette
    assert picture.info.text_bytes == golden.text_bytes
    assert picture.info.text == golden.text


@pytest.mark.parametrize("wrap", [str, lambda p: p.read_bytes(), lambda p: bytearray(p.read_bytes()),
                                  lambda p: memoryview(p.read_bytes()),
                                  lambda p: io.BytesIO(p.read_bytes())],
                         ids=["path", "bytes", "bytearray", "memoryview", "file"])
def test_open_takes_every_source(wrap, tmp_path) -> None:
    golden = load_golden("pattern_b")
    data = golden.source.read_bytes()
    # What follows the picture (a trailer, the next file) is no part of it.
    followed = tmp_path / "followed.mki"
    followed.write_bytes(data + b"next file")
    picture = maki.open(wrap(followed))
    assert picture.indexes() == golden.indexes
    assert picture.data == data


def test_header_of_a_double_width_picture() -> None:
    info = maki.open(ROOT / "tests/fixtures/pattern_b.mki").info
    assert (info.width, info.height, info.x_density, info.y_density, info.depth) == (640, 200, 2, 1, 4)
    assert info.variant == "B" and info.double_width and info.complete
    assert info.picture_bytes == 53644


def fnv1a64(data: bytes) -> str:
    value = 0xcbf29ce484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def golden_dibs() -> list[tuple[str, int, str]]:
    lines = (ROOT / "tests/fixtures/golden_dibs.txt").read_text().splitlines()
    rows = [line.split() for line in lines if line.strip() and not line.startswith("#")]
    return [(name, int(pixel_bytes), pixel_sum) for name, _, _, pixel_bytes, pixel_sum in rows]


@pytest.mark.parametrize("name,pixel_bytes,pixel_sum", golden_dibs())
def test_packed_bottom_up_matches_the_dib_checksums(name: str, pixel_bytes: int, pixel_sum: str) -> None:
    data = (ROOT / "tests/fixtures" / name).read_bytes()
    if name.startswith("embedded"):
        data = data[int(name[len("embedded"):-len(".bin")]):]
    pixels = maki.open(data).decode(maki.Format.PACKED4, bottom_up=True)
    assert (len(pixels), fnv1a64(pixels)) == (pixel_bytes, pixel_sum)


def test_every_format_is_the_indexes_through_the_palette() -> None:
    golden = load_golden("allflags")
    picture = maki.open(golden.source)
    colours = [golden.palette[i] for i in golden.indexes]
    assert picture.rgb() == bytes(v for c in colours for v in c)
    assert picture.rgba() == bytes(v for c in colours for v in (*c, 255))
    assert picture.bgra() == bytes(v for c in colours for v in (c[2], c[1], c[0], 255))
    pairs = golden.indexes
    assert picture.packed() == bytes(pairs[i] << 4 | pairs[i + 1] for i in range(0, len(pairs), 2))
    rows = [golden.indexes[y * 640:(y + 1) * 640] for y in range(400)]
    assert picture.decode(maki.Format.INDEX8, bottom_up=True) == b"".join(reversed(rows))


def test_decode_into_keeps_the_padding_between_rows(gradient: bytes) -> None:
    golden = load_golden("gradient_a")
    out = bytearray(b"\xee" * (700 * 400))
    maki.open(gradient).decode_into(memoryview(out), maki.Format.INDEX8, stride=700)
    for y in (0, 199, 399):
        assert out[y * 700:y * 700 + 640] == golden.indexes[y * 640:(y + 1) * 640]
        assert out[y * 700 + 640:(y + 1) * 700] == b"\xee" * 60
    with pytest.raises(maki.MakiError) as refused:
        maki.open(gradient).decode_into(bytearray(640 * 400 - 1), maki.Format.INDEX8)
    assert refused.value.status is maki.Status.BUFFER_TOO_SMALL
    with pytest.raises(TypeError):
        maki.open(gradient).decode_into(memoryview(bytes(640 * 400)), maki.Format.INDEX8)


def damaged_cases(gradient: bytes) -> dict[str, tuple[bytes, maki.Status]]:
    return {
        "empty": (b"", maki.Status.NOT_MAKI),
        "five bytes of signature": (b"MAKI0", maki.Status.NOT_MAKI),
        "lower case signature": (b"maki01" + gradient[6:], maki.Status.NOT_MAKI),
        "a PNG": ((ROOT / "tests/fixtures/golden/flat.png").read_bytes(), maki.Status.NOT_MAKI),
        "picture at offset 100": ((ROOT / "tests/fixtures/embedded100.bin").read_bytes(), maki.Status.NOT_MAKI),
        "signature alone": (b"MAKI01", maki.Status.TRUNCATED),
        "header without palette": (gradient[:40], maki.Status.TRUNCATED),
        "one byte short": (gradient[:-1], maki.Status.TRUNCATED),
    }


@pytest.mark.parametrize("case", ["empty", "five bytes of signature", "lower case signature", "a PNG",
                                  "picture at offset 100", "signature alone", "header without palette",
                                  "one byte short"])
def test_damaged_data_raises_the_library_status(case: str, gradient: bytes) -> None:
    data, status = damaged_cases(gradient)[case]
    with pytest.raises(maki.MakiError) as raised:
        maki.open(data)
    assert raised.value.status is status
    assert str(raised.value) == raised.value.message
    expected = "not a MAKI v1 picture" if status is maki.Status.NOT_MAKI else "ends before"
    assert expected in raised.value.message
    assert maki.probe(data) == (status is maki.Status.TRUNCATED)


def test_info_describes_a_truncated_picture(gradient: bytes) -> None:
    info = maki.info(gradient[:5000])
    assert (info.variant, info.text, info.complete) == ("A", "gradient A", False)
    assert 5000 < info.picture_bytes <= len(gradient)
    assert maki.info(gradient + b"trailing junk").complete


@pytest.mark.parametrize("name", ["gradient_a", "pattern_b", "flat", "allflags", "coffee", "rocket_launch"])
def test_encode_writes_the_committed_file_again(name: str) -> None:
    golden = load_golden(name)
    original = golden.source.read_bytes()
    info = maki.info(original)
    written = maki.encode(golden.indexes, golden.palette, variant=info.variant,
                          text=golden.text, double_width=info.double_width)
    assert written == original


def test_encode_with_a_stride_and_raw_text() -> None:
    golden = load_golden("gradient_a")
    padded = b"".join(golden.indexes[y * 640:(y + 1) * 640] + b"\x63" * 8 for y in range(400))
    padded = padded[:-8]  # the last row needs no padding after it
    written = maki.encode(padded, golden.palette, stride=648, text=b"\x83R\x81[")
    again = maki.open(written)
    assert again.indexes() == golden.indexes and again.info.text == "コー"


# The text reads as every door reads it, one U+FFFD for each byte or pair with
# no character, where Python's own cp932 codec gives 0x80 as U+0080 and 0xA0
# as a private-use character.
@pytest.mark.parametrize("stored,text", [
    (b"a\x80\x82\xa0\x81", "a\ufffd\u3042\ufffd"),  # 0x80, a pair, a lone lead byte at the end
    (b"\xa0\xfd\x81!", "\ufffd\ufffd\ufffd!"),         # bytes that start nothing; a lead byte before ASCII
])
def test_header_text_with_bad_bytes(stored: bytes, text: str) -> None:
    written = maki.encode(bytes(640 * 400), [(0, 0, 0)] * 16, text=stored)
    assert maki.open(written).info.text_bytes == stored
    assert maki.info(written).text == text


@pytest.mark.parametrize("change,status", [
    ({"indexes": b"\x10" + bytes(640 * 400 - 1)}, maki.Status.BAD_INDEX),
    ({"variant": "C"}, maki.Status.BAD_VARIANT),
    ({"text": "x" * 24}, maki.Status.TEXT_TOO_LONG),
    ({"text": "テスト画像テスト画像テス"}, maki.Status.TEXT_TOO_LONG),
    ({"stride": 639}, maki.Status.BAD_ARGUMENT),
])
def test_encode_refusals(change: dict, status: maki.Status) -> None:
    arguments = {"indexes": bytes(640 * 400), "palette": [(0, 0, 0)] * 16, **change}
    with pytest.raises(maki.MakiError) as raised:
        maki.encode(**arguments)
    assert raised.value.status is status


BLANK = {"indexes": bytes(640 * 400), "palette": [(0, 0, 0)] * 16}


# Every size, stride and count is checked before ctypes sees it: a negative
# stride used to wrap into a huge one (-2**40 crashed the interpreter) and
# 2**64 into 0; a wrong type used to turn into bytes (text=5: five zeros) or
# an AttributeError.
@pytest.mark.parametrize("change,error", [
    ({"indexes": bytes(640 * 400 - 1)}, ValueError),
    ({"indexes": 640 * 400}, TypeError),
    ({"indexes": "0" * 640 * 400}, TypeError),
    ({"palette": [(0, 0, 0)] * 15}, ValueError),
    ({"palette": [(0, 0, 256)] * 16}, ValueError),
    ({"palette": [(0, 0, -1)] * 16}, ValueError),
    ({"palette": [(0, 0, 0.5)] * 16}, TypeError),
    ({"palette": [(0, 0)] * 16}, ValueError),
    ({"variant": "AB"}, ValueError),
    ({"variant": ""}, ValueError),
    ({"variant": "\u3042"}, ValueError),
    ({"variant": None}, TypeError),
    ({"variant": b"B"}, TypeError),
    ({"text": 5}, TypeError),
    ({"text": None}, TypeError),
    ({"text": b"a\x00b"}, ValueError),
    ({"stride": -1}, ValueError),
    ({"stride": -640}, ValueError),
    ({"stride": -2**40}, ValueError),
    ({"stride": 2**64}, ValueError),
    ({"stride": 640.0}, TypeError),
], ids=lambda value: repr(value)[:40])
def test_encode_rejects_malformed_arguments(change: dict, error: type) -> None:
    with pytest.raises(error):
        maki.encode(**{**BLANK, **change})


@pytest.mark.parametrize("change,error", [
    ({"stride": -1}, ValueError),
    ({"stride": -2**40}, ValueError),
    ({"stride": 2**64}, ValueError),
    ({"stride": 640 * 400 + 1}, ValueError),
    ({"stride": "640"}, TypeError),
    ({"format": 99}, ValueError),
    ({"format": -1}, ValueError),
    ({"format": 2**64 + 1}, ValueError),
    ({"format": "INDEX8"}, TypeError),
], ids=lambda value: repr(value)[:40])
def test_decode_into_rejects_malformed_arguments(change: dict, error: type, gradient: bytes) -> None:
    out = bytearray(b"\xee" * (640 * 400))
    with pytest.raises(error):
        maki.open(gradient).decode_into(out, **{"format": maki.Format.INDEX8, **change})
    assert out == b"\xee" * (640 * 400)


@pytest.mark.parametrize("call", [
    lambda: maki.probe("MAKI01"),
    lambda: maki.info(None),
    lambda: maki.open(3),
    lambda: maki.open(None),
    lambda: maki.open(ROOT / "tests/fixtures/flat.mki").decode(7),
], ids=["probe str", "info None", "open int", "open None", "decode format 7"])
def test_other_calls_reject_malformed_arguments(call) -> None:
    with pytest.raises((TypeError, ValueError)):
        call()


class ShortReader(io.RawIOBase):
    """A raw reader that gives at most `piece` bytes a read, as pipes and
    sockets do, and counts what it gave."""

    def __init__(self, data: bytes, piece: int) -> None:
        self.data, self.piece, self.given = data, piece, 0

    def readable(self) -> bool:
        return True

    def read(self, size: int = -1) -> bytes:
        size = self.piece if size < 0 else min(size, self.piece)
        chunk = self.data[self.given:self.given + size]
        self.given += len(chunk)
        return chunk


@pytest.mark.parametrize("name", ["gradient_a", "allflags"])
@pytest.mark.parametrize("piece", [1, 1000, 65536])
def test_open_reads_a_short_reader_until_the_picture_is_whole(name: str, piece: int) -> None:
    golden = load_golden(name)
    data = golden.source.read_bytes()
    reader = ShortReader(data + b"next file", piece)
    assert maki.open(reader).indexes() == golden.indexes
    # Not a byte past the picture: the reader is left where the next thing begins.
    assert reader.given == len(data)


def test_open_reads_a_pipe(tmp_path) -> None:
    golden = load_golden("chelsea_cat")
    data = golden.source.read_bytes()
    assert len(data) > 65536  # more than a pipe holds: its reads come short
    read_end, write_end = os.pipe()

    def write() -> None:
        with os.fdopen(write_end, "wb") as pipe:
            pipe.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        picture = maki.open(pipe)
    writer.join()
    assert picture.indexes() == golden.indexes


@pytest.mark.parametrize("written", [0, 1000])
def test_open_of_a_non_blocking_pipe_without_data_yet_says_so(written: int, gradient: bytes) -> None:
    # The rest may still come: that is no truncated picture.
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    try:
        os.write(write_end, gradient[:written])
        with os.fdopen(read_end, "rb", buffering=0) as pipe, pytest.raises(BlockingIOError):
            maki.open(pipe)
    finally:
        os.close(write_end)


def test_open_takes_no_more_than_the_longest_picture(gradient: bytes) -> None:
    # A header whose flags promise the most, followed by endless bytes.
    endless = ShortReader(gradient[:48] + b"\xff" * (10 * maki.MAX_PICTURE_BYTES), 4096)
    picture = maki.open(endless)
    assert endless.given == len(picture.data) == maki.MAX_PICTURE_BYTES
    cut = ShortReader(gradient[:-1], 10)
    with pytest.raises(maki.MakiError) as raised:
        maki.open(cut)
    assert raised.value.status is maki.Status.TRUNCATED and cut.given == len(gradient) - 1


@pytest.mark.parametrize("kind", ["fifo", "directory", "device"])
def test_open_refuses_what_is_not_a_regular_file(kind: str, tmp_path) -> None:
    path = {"fifo": tmp_path / "picture.mki", "directory": tmp_path, "device": "/dev/zero"}[kind]
    if kind == "fifo":
        os.mkfifo(path)

    def unblock() -> None:
        # Were the FIFO opened for reading, the call would wait for a writer forever.
        try:
            os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass

    rescue = threading.Timer(5, unblock) if kind == "fifo" else None
    if rescue:
        rescue.start()
    try:
        with pytest.raises(OSError, match="not a regular file"):
            maki.open(path)
    finally:
        if rescue:
            rescue.cancel()


# The header text by libmaki's one rule (the converter's too): stored only if
# it reads back exactly. The expected bytes are Windows code page 932's.
@pytest.mark.parametrize("text,stored", [
    ("ねこ", b"\x82\xcb\x82\xb1"),
    ("\uff5e", b"\x81\x60"),                       # FULLWIDTH TILDE, the pair Windows writes for 0x8160
    ("\u2235\u2252", b"\x81\xe6\x81\xe0"),          # pairs also in NEC's rows: Windows takes row 1's
    ("\u2460", b"\x87\x40"),                       # a NEC special character
    ("ｱ~\\", b"\xb1~\\"),                         # a half-width katakana; ASCII as it is
    ("x" * 23, b"x" * 23),
    ("  two spaces  ", b"  two spaces  "),         # spaces at either end are text too
])
def test_header_text_is_stored_as_it_reads_back(text: str, stored: bytes) -> None:
    assert maki.header_text(text) == stored
    written = maki.encode(**BLANK, text=text)
    assert maki.open(written).info.text_bytes == stored and maki.info(written).text == text


@pytest.mark.parametrize("text,status", [
    ("波\u301c", maki.Status.TEXT_UNREPRESENTABLE),   # WAVE DASH: its pair reads as U+FF5E
    ("\xac", maki.Status.TEXT_UNREPRESENTABLE),       # NOT SIGN: would read as U+FFE2
    ("\x80", maki.Status.TEXT_UNREPRESENTABLE),
    ("\ue000", maki.Status.TEXT_UNREPRESENTABLE),     # private use
    ("a\x00b", maki.Status.TEXT_UNREPRESENTABLE),     # the text would end at the zero
    ("\udc80", maki.Status.TEXT_NOT_UTF8),            # a lone surrogate
    ("x" * 24, maki.Status.TEXT_TOO_LONG),
    ("テスト画像テスト画像テス", maki.Status.TEXT_TOO_LONG),
    (b"x" * 24, maki.Status.TEXT_TOO_LONG),                 # bytes as stored
])
def test_header_text_that_would_change_is_refused(text, status: maki.Status) -> None:
    for call in (lambda: maki.header_text(text), lambda: maki.encode(**BLANK, text=text)):
        with pytest.raises(maki.MakiError) as raised:
            call()
        assert raised.value.status is status


@pytest.mark.parametrize("text,kept", [
    ("x" * 30, "x" * 23),
    ("テスト画像テスト画像テス", "テスト画像テスト画像テ"),  # 24 bytes: the last pair does not fit
    ("aテスト画像テスト画像テス", "aテスト画像テスト画像テ"),  # 23 bytes exactly
    ("abテスト画像テスト画像テス", "abテスト画像テスト画像"),  # 22: byte 23 would split a pair
    ("短い", "短い"),
])
def test_truncate_text_keeps_whole_characters(text: str, kept: str) -> None:
    written = maki.encode(**BLANK, text=text, truncate_text=True)
    assert maki.info(written).text == kept


@pytest.mark.parametrize("call,error", [
    (lambda: maki.indexes_from_pixels(bytes(640 * 400), maki.Format.INDEX8), TypeError),
    (lambda: maki.indexes_from_pixels(bytes(640 * 400), maki.Format.INDEX8, palette=[]), ValueError),
    (lambda: maki.indexes_from_pixels(bytes(640 * 400 * 3), maki.Format.RGB8, stride=-1), ValueError),
    (lambda: maki.indexes_from_pixels(bytes(640 * 400 * 3), maki.Format.RGB8, width=-640), ValueError),
    (lambda: maki.indexes_from_pixels(bytes(640 * 400 * 3), maki.Format.RGB8, height=2**32), ValueError),
    (lambda: maki.indexes_from_pixels(bytes(640 * 400), maki.Format.PACKED4), ValueError),
], ids=["no palette", "empty palette", "negative stride", "negative width", "huge height",
        "packed"])
def test_indexes_from_pixels_rejects_malformed_arguments(call, error: type) -> None:
    with pytest.raises(error):
        call()


def test_indexes_from_pixels_follows_the_library_rule() -> None:
    golden = load_golden("pattern_b")
    # Sixteen palette entries or fewer: the indexes and palette as they are.
    assert maki.indexes_from_pixels(golden.indexes, maki.Format.INDEX8,
                                    palette=golden.palette) == (golden.indexes, golden.palette)
    # RGB: the colours in the order they first appear, the same picture.
    rgb = bytes(v for i in golden.indexes for v in golden.palette[i])
    indexes, palette = maki.indexes_from_pixels(rgb, maki.Format.RGB8)
    assert bytes(v for i in indexes for v in palette[i]) == rgb
    assert palette[0] == golden.palette[golden.indexes[0]]
    with pytest.raises(maki.MakiError) as short:
        maki.indexes_from_pixels(rgb[:-1], maki.Format.RGB8)
    assert short.value.status is maki.Status.TRUNCATED and short.value.position is None


def test_library_version() -> None:
    assert maki.library_version() == "1.0.0"


def package_kind() -> str:
    """Which build of the package is under test: the suite says so
    (MKI_PYTHON_PACKAGE), else the package's own files tell."""
    bundled = os.path.exists(maki._library.BUNDLED)
    kind = os.environ.get("MKI_PYTHON_PACKAGE") or ("bundled" if bundled else "system")
    assert bundled == (kind == "bundled"), f"a {kind} package {'with' if bundled else 'without'} libmaki"
    return kind


def run_python(code: str, **env: str) -> subprocess.CompletedProcess[str]:
    environment = {k: v for k, v in os.environ.items() if k != "MAKI_LIBRARY"}
    environment.update(env, PYTHONPATH=os.pathsep.join(sys.path))
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True,
                          text=True)


def test_loads_the_library_its_build_chose() -> None:
    if package_kind() == "bundled":
        # Its own copy, whatever the library path holds.
        env = {}
        library = os.environ.get("MAKI_LIBRARY")
        if library:
            env["LD_LIBRARY_PATH"] = os.path.dirname(os.path.abspath(library))
        expected = maki._library.BUNDLED
    else:
        library = os.environ.get("MAKI_LIBRARY")
        if not library:
            pytest.skip("the library is the system's already")
        env = {"LD_LIBRARY_PATH": os.path.dirname(os.path.abspath(library))}
        expected = "libmaki.so.1"
    found = run_python("import pillow_maki; print(pillow_maki._library.lib._name)", **env)
    assert found.returncode == 0, found.stderr
    assert found.stdout.strip() == expected


def test_a_library_that_does_not_load_is_an_import_error(tmp_path) -> None:
    not_a_library = tmp_path / "libmaki.so.1"
    not_a_library.write_bytes(b"\x7fELF but not really")
    code = """
try:
    import pillow_maki.pillow
except ImportError as error:
    print(type(error).__name__, error.name, error.path)
    print(error)
"""
    for path in (str(tmp_path / "missing.so"), str(not_a_library)):
        answer = run_python(code, MAKI_LIBRARY=path)
        assert answer.returncode == 0, answer.stderr
        kind, message = answer.stdout.split("\n", 1)
        assert kind == f"LibraryNotFoundError pillow_maki._library {path}"
        assert "MAKI_LIBRARY names a file" in message and path in message
    assert issubclass(maki.LibraryNotFoundError, ImportError)
