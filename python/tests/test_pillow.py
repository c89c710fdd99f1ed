"""The Pillow plug-in, through Pillow's own entry points."""
from __future__ import annotations

import io

import pytest
from PIL import Image, UnidentifiedImageError

import maki
import maki.pillow
from conftest import ROOT, Golden, load_golden


def test_open_matches_golden(golden: Golden) -> None:
    with Image.open(golden.source) as image:
        assert (image.format, image.mode, image.size) == ("MAKI", "P", (640, 400))
        assert image.get_format_mimetype() == "image/x-maki"
        assert image.info["comment"] == golden.text
        assert image.info["maki_text"] == golden.text_bytes
        assert image.getpalette()[:48] == [v for colour in golden.palette for v in colour]
        assert image.tobytes() == golden.indexes


def test_registered_by_extension_mime_and_content(tmp_path) -> None:
    assert Image.registered_extensions()[".mki"] == "MAKI"
    assert Image.MIME["MAKI"] == "image/x-maki"
    nameless = tmp_path / "picture"
    nameless.write_bytes((ROOT / "samples/coffee.mki").read_bytes())
    with Image.open(nameless) as image, Image.open(io.BytesIO(nameless.read_bytes())) as in_memory:
        assert image.format == in_memory.format == "MAKI"
        assert image.tobytes() == in_memory.tobytes() == load_golden("coffee").indexes


def test_double_width_aspect() -> None:
    with Image.open(ROOT / "tests/fixtures/pattern_b.mki") as image:
        assert image.info["aspect"] == (2, 1) and image.info["maki_variant"] == "B"


def test_thumbnail_and_conversion_follow_the_golden_picture() -> None:
    golden_png = Image.open(ROOT / "tests/fixtures/golden/astronaut.png")
    with Image.open(ROOT / "samples/astronaut.mki") as image:
        assert image.convert("RGB").tobytes() == golden_png.convert("RGB").tobytes()
        image.thumbnail((160, 160))
        golden_png.thumbnail((160, 160))
        assert (image.size, image.mode) == ((160, 100), "P")
        assert image.convert("RGB").tobytes() == golden_png.convert("RGB").tobytes()


def test_save_as_png_round_trips(tmp_path) -> None:
    with Image.open(ROOT / "samples/chelsea_cat.mki") as image:
        image.save(tmp_path / "cat.png")
    with Image.open(tmp_path / "cat.png") as saved:
        assert saved.tobytes() == load_golden("chelsea_cat").indexes


@pytest.mark.parametrize("data", [b"", b"MAKI01A ", b"maki01A " + bytes(1200),
                                  (ROOT / "tests/fixtures/embedded100.bin").read_bytes()],
                         ids=["empty", "short header", "lower case", "offset 100"])
def test_not_a_picture_is_unidentified(data: bytes) -> None:
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data))


def test_truncated_picture_fails_at_load_with_the_library_reason(gradient: bytes) -> None:
    with Image.open(io.BytesIO(gradient[:-1])) as image:
        assert image.size == (640, 400)
        with pytest.raises(OSError, match="ends before the picture"):
            image.load()


def test_plugin_refuses_directly_with_syntax_error() -> None:
    with pytest.raises(SyntaxError, match="not a MAKI picture"):
        maki.pillow.MakiImageFile(io.BytesIO(b"GIF89a" + bytes(100)))
