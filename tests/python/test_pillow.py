"""The Pillow plug-in, through Pillow's own entry points."""
from __future__ import annotations

import io

import pytest
from PIL import Image, ImageFile, UnidentifiedImageError

import pillow_maki as maki
import pillow_maki.pillow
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
        # pHYs's sense, pixels per unit across and down: twice as wide as tall.
        assert image.info["aspect"] == (1, 2) and image.info["maki_variant"] == "B"
        saved = io.BytesIO()
        image.save(saved, format="MAKI")
    with Image.open(saved) as again:
        assert again.info["aspect"] == (1, 2)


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


@pytest.mark.parametrize("name", ["gradient_a", "pattern_b", "astronaut"])
def test_saved_as_maki_gives_the_committed_file(name: str, tmp_path) -> None:
    golden = load_golden(name)
    with Image.open(golden.source) as image:
        image.save(tmp_path / "again.mki", variant=image.info["maki_variant"])
    assert (tmp_path / "again.mki").read_bytes() == golden.source.read_bytes()


def test_saving_a_png_as_maki_takes_its_palette_and_the_given_text(tmp_path) -> None:
    with Image.open(ROOT / "tests/fixtures/golden/rocket_launch.png") as png:
        png.save(tmp_path / "rocket.mki", comment="ロケット")
    picture = maki.open(tmp_path / "rocket.mki")
    golden = load_golden("rocket_launch")
    assert picture.indexes() == golden.indexes and picture.info.palette == golden.palette
    assert picture.info.text == "ロケット"


@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
def test_saving_a_picture_of_sixteen_colours_in_any_mode(mode: str, tmp_path) -> None:
    golden = Image.open(ROOT / "tests/fixtures/golden/astronaut.png")
    golden.convert(mode).save(tmp_path / "from_rgb.mki", comment="RGB")
    picture = maki.open(tmp_path / "from_rgb.mki")
    # Its own colours, in the order they first appear: the same picture.
    assert picture.rgb() == golden.convert("RGB").tobytes()
    assert picture.info.text == "RGB"


def test_images_maki_cannot_hold_are_refused(tmp_path) -> None:
    seventeen = Image.frombytes("P", (640, 400), bytes(i % 17 for i in range(640 * 400)))
    seventeen.putpalette([v for i in range(17) for v in (i * 15, 0, 0)])
    past_the_palette = Image.new("P", (640, 400), 0)
    past_the_palette.putpalette([v for i in range(16) for v in (i, i, i)])
    past_the_palette.putpixel((5, 7), 16)
    translucent = Image.new("RGBA", (640, 400), (0, 0, 0, 255))
    translucent.putpixel((600, 399), (0, 0, 0, 254))
    cases = [
        (Image.new("CMYK", (640, 400)), {}, OSError, "cannot write mode CMYK"),
        (Image.new("P", (320, 200)), {}, ValueError, "640 x 400"),
        (seventeen, {}, ValueError, r"more than 16 colours \(the pixel at x 16, y 0\)"),
        (past_the_palette, {}, ValueError, r"index.*\(the pixel at x 5, y 7\)"),
        (translucent, {}, ValueError, r"not opaque \(the pixel at x 600, y 399\)"),
        (Image.new("P", (640, 400)), {"comment": "x" * 24}, ValueError, "text"),
        (Image.new("P", (640, 400)), {"variant": "C"}, ValueError, "variant"),
    ]
    for image, options, error, words in cases:
        with pytest.raises(error, match=words):
            image.save(tmp_path / "refused.mki", **options)


def with_comment(kind: str, comment: bytes) -> Image.Image:
    """A 640 x 400 picture whose info["comment"] is `comment`: a palette one
    opened from a GIF, one quantized from a JPEG (an image of no format,
    then), or a JPEG of one grey as opened (RGB, one colour, format JPEG)."""
    fmt = kind.split()[-1]
    with Image.open(ROOT / "tests/fixtures/golden/gradient_a.png") as png:
        out = io.BytesIO()
        picture = {"GIF": png, "quantized JPEG": png.convert("RGB"),
                   "JPEG": Image.new("RGB", png.size, (128, 128, 128))}[kind]
        picture.save(out, fmt, comment=comment)
    opened = Image.open(io.BytesIO(out.getvalue()))
    assert (opened.format, opened.info["comment"]) == (fmt, comment)
    if kind == "JPEG":
        assert opened.getcolors() == [(640 * 400, (128, 128, 128))]
    return opened.quantize(16) if kind == "quantized JPEG" else opened


# Another format's comment bytes become the header text as that format means
# them (GIF and JPEG: UTF-8), and are left out, with a warning, when they do
# not read so; they used to be stored raw.
@pytest.mark.parametrize("kind", ["GIF", "JPEG", "quantized JPEG"])
@pytest.mark.parametrize("comment,text,warns", [
    ("ねこ".encode("utf-8"), "ねこ", False),
    (b"plain ASCII", "plain ASCII", False),
    (b"\x82\xcb\x82\xb1\xff", "", True),
])
def test_saving_takes_a_comment_as_its_format_means_it(kind: str, comment: bytes, text: str,
                                                        warns: bool, tmp_path) -> None:
    with with_comment(kind, comment) as image:
        if warns:
            with pytest.warns(UserWarning, match="comment .* does not read as utf-8"):
                image.save(tmp_path / "from_other.mki")
        else:
            image.save(tmp_path / "from_other.mki")
    assert maki.open(tmp_path / "from_other.mki").info.text == text


@pytest.mark.parametrize("given,text", [("", ""), ("another", "another")])
def test_a_comment_given_to_save_replaces_the_images_own(given: str, text: str, tmp_path) -> None:
    with with_comment("GIF", b"its own") as gif:
        gif.save(tmp_path / "given.mki", comment=given)
    assert maki.open(tmp_path / "given.mki").info.text_bytes == text.encode()


def test_a_comment_that_does_not_fit_is_cut_only_when_asked(tmp_path) -> None:
    long_comment = b"a comment of thirty-six bytes, ASCII"
    with with_comment("GIF", long_comment) as gif:
        with pytest.raises(ValueError, match="more than 23 bytes.*truncate_text=True"):
            gif.save(tmp_path / "refused.mki")
        gif.save(tmp_path / "cut.mki", truncate_text=True)
        gif.save(tmp_path / "cut_kana.mki", comment="テスト画像テスト画像テス", truncate_text=True)
    assert maki.open(tmp_path / "cut.mki").info.text == long_comment[:23].decode()
    assert maki.open(tmp_path / "cut_kana.mki").info.text == "テスト画像テスト画像テ"


def test_a_maki_picture_saves_its_header_text_bytes_as_stored(tmp_path) -> None:
    # Bytes with no character read as U+FFFD, which no text could store again.
    stored = b"a\x80\xa0"
    picture = maki.encode(bytes(640 * 400), [(0, 0, 0)] * 16, text=stored)
    with Image.open(io.BytesIO(picture)) as image:
        assert image.info["comment"] == "a\ufffd\ufffd"
        image.save(tmp_path / "again.mki")
        image.info["comment"] = "changed"
        image.save(tmp_path / "changed.mki")
    assert (tmp_path / "again.mki").read_bytes() == picture
    assert maki.open(tmp_path / "changed.mki").info.text == "changed"


@pytest.mark.parametrize("options,error,words", [
    ({"comment": "波\u301c"}, ValueError, "cannot keep"),
    ({"variant": None}, TypeError, "variant"),
    ({"variant": b"B"}, TypeError, "variant"),
])
def test_save_argument_errors(options: dict, error: type, words: str, tmp_path) -> None:
    with Image.open(ROOT / "tests/fixtures/gradient_a.mki") as image:
        with pytest.raises(error, match=words):
            image.save(tmp_path / "refused.mki", **options)


@pytest.mark.parametrize("cut", [0, 1, 30000])
def test_verify(cut: int, gradient: bytes) -> None:
    with Image.open(io.BytesIO(gradient[:len(gradient) - cut])) as image:
        if cut:
            with pytest.raises(OSError, match="ends before the picture"):
                image.verify()
        else:
            image.verify()


def test_load_truncated_images_gives_no_half_picture(gradient: bytes, monkeypatch) -> None:
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    with Image.open(io.BytesIO(gradient[:-1])) as image:
        with pytest.raises(OSError, match="ends before the picture"):
            image.load()
