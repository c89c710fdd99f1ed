"""The maki package against the golden pictures and the library's refusals."""
from __future__ import annotations

import io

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
def test_open_takes_every_source(wrap) -> None:
    golden = load_golden("pattern_b")
    assert maki.open(wrap(golden.source)).indexes() == golden.indexes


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


@pytest.mark.parametrize("change", [
    {"indexes": bytes(640 * 400 - 1)},
    {"palette": [(0, 0, 0)] * 15},
    {"palette": [(0, 0, 256)] * 16},
    {"variant": "AB"},
])
def test_encode_rejects_malformed_arguments(change: dict) -> None:
    arguments = {"indexes": bytes(640 * 400), "palette": [(0, 0, 0)] * 16, **change}
    with pytest.raises(ValueError):
        maki.encode(**arguments)


def test_library_version() -> None:
    assert maki.library_version() == "1.0.0"


def test_found_by_soname_on_the_library_path() -> None:
    import os
    import subprocess
    import sys
    library = os.environ.get("MAKI_LIBRARY")
    if not library:
        pytest.skip("the library is the system's already")
    env = {k: v for k, v in os.environ.items() if k != "MAKI_LIBRARY"}
    env["LD_LIBRARY_PATH"] = os.path.dirname(os.path.abspath(library))
    env["PYTHONPATH"] = os.pathsep.join(sys.path)
    found = subprocess.run([sys.executable, "-c", "import maki; print(maki._library.lib._name)"],
                           env=env, capture_output=True, text=True, check=True)
    assert found.stdout.strip() == "libmaki.so.1"
