"""MAKI v1 pictures in Pillow: importing this module registers the format.

    import pillow_maki.pillow
    from PIL import Image

    with Image.open("CAT.MKI") as image:   # mode "P", 640 x 400, 16 colours
        image.info["comment"]              # the header text, as str
        image.convert("RGB").save("cat.png")

    image.save("CAT2.MKI", comment="cat", variant="B")  # 640 x 400, at most 16 colours

Pillow reads the header at open and the pixels at load(); a file that is
not a MAKI picture is left to the other formats, a truncated one opens and
fails at load() and verify() with OSError, as Pillow's own formats do. A
truncated picture never loads in part, ImageFile.LOAD_TRUNCATED_IMAGES or
not: the library gives whole pictures only.
"""
from __future__ import annotations

import warnings
from typing import IO, Any, Dict, List, Optional, Tuple, Union

from PIL import Image, ImageFile, ImagePalette

import pillow_maki as maki

FORMAT = "MAKI"
MIME_TYPE = "image/x-maki"


def _accept(prefix: bytes) -> bool:
    return maki.probe(prefix)


class MakiImageFile(ImageFile.ImageFile):
    format = FORMAT
    format_description = "MAKI v1 (PC-98)"

    def _open(self) -> None:
        try:
            # The header and the palette after it.
            header = maki.info(maki._read_stream(self.fp, maki.MIN_PICTURE_BYTES))
        except maki.MakiError as error:
            # Pillow's word for "not this format": it then tries the others.
            raise SyntaxError(f"not a MAKI picture: {error.message}") from error
        self._size = (maki.WIDTH, maki.HEIGHT)
        self.mode = "P"
        self.palette = _palette(header.palette)
        self.info["comment"] = header.text
        self.info["maki_text"] = header.text_bytes
        self.info["maki_variant"] = header.variant
        # Double-width pictures were shown at half height: pixels twice as wide
        # as tall. Pillow's "aspect" is a PNG pHYs without unit, pixels per
        # unit across and down: half as many across, (1, 2).
        self.info["aspect"] = (header.y_density, header.x_density)
        self.tile = [("maki", (0, 0) + self.size, 0, None)]

    def verify(self) -> None:
        """Reads the whole picture and checks it (OSError when it is cut short);
        as with Pillow's own formats, the image cannot be loaded afterwards."""
        assert self.fp is not None
        self.fp.seek(0)
        try:
            maki.open(self.fp)
        except maki.MakiError as error:
            raise OSError(f"broken MAKI picture: {error.message}") from error
        super().verify()


def _palette(colours: Tuple[Tuple[int, int, int], ...]) -> ImagePalette.ImagePalette:
    return ImagePalette.raw("RGB", bytes(v for colour in colours for v in colour))


class MakiDecoder(ImageFile.PyDecoder):
    """Reads the whole picture from the file and decodes it at once."""
    _pulls_fd = True

    # Pillow declares decode without a return type; it answers (consumed, status).
    def decode(self, buffer: bytes) -> Tuple[int, int]:  # type: ignore[override]
        assert self.fd is not None
        try:
            picture = maki.open(self.fd)
        except maki.MakiError as error:
            raise OSError(f"cannot decode the MAKI picture: {error.message}") from error
        self.set_as_raw(picture.indexes())
        return -1, 0


# What the bytes of a comment mean in the formats whose comments Pillow
# gives as bytes: GIF's comment extension is ASCII, and writers (Pillow
# among them) put UTF-8 there; JPEG's COM segment has no declared encoding,
# and UTF-8 is what Pillow and current tools write. An image made from
# another (convert, quantize) has no format but keeps its info: its bytes
# came from one of these.
COMMENT_ENCODINGS = {"GIF": "utf-8", "JPEG": "utf-8", "MPO": "utf-8", None: "utf-8"}


def _inherited_text(image: Image.Image) -> Union[str, bytes]:
    """The header text a save takes from the image's own info: a MAKI
    picture's bytes as stored, another format's comment read as that format
    means it, or nothing (with a warning) when its bytes cannot be read."""
    comment = image.info.get("comment", "")
    stored = image.info.get("maki_text")
    if isinstance(stored, bytes) and comment == maki._read_text(stored):
        return stored
    if isinstance(comment, str):
        return comment
    encoding = COMMENT_ENCODINGS.get(image.format)
    try:
        if encoding is not None and isinstance(comment, (bytes, bytearray)):
            return bytes(comment).decode(encoding)
    except UnicodeDecodeError:
        pass
    warnings.warn(f"the {image.format or 'image'}'s comment {comment!r:.40} does not read as "
                  f"{encoding or 'text of a known encoding'}: it is left out of the MAKI header "
                  f"(pass comment=... to choose one)", stacklevel=3)
    return ""


def _header_text(text: Any, truncate: bool) -> bytes:
    try:
        return maki.header_text(text, truncate=truncate)
    except maki.MakiError as error:
        if error.status is maki.Status.TEXT_TOO_LONG:
            raise ValueError(f"cannot write as MAKI: the comment {text!r} takes more than "
                             f"{maki.TEXT_BYTES} bytes of Shift_JIS; pass truncate_text=True to "
                             f"keep the longest beginning that fits") from error
        raise ValueError(f"cannot write as MAKI: the comment {text!r}: {error.message}") from error


# Pillow's modes a MAKI picture is written from, as libmaki's pixel formats.
SAVE_FORMATS = {"P": maki.Format.INDEX8, "RGB": maki.Format.RGB8, "RGBA": maki.Format.RGBA8}


def _save(image: Image.Image, fp: IO[bytes], filename: Union[str, bytes]) -> None:
    """Writes a 640 x 400 image of at most 16 colours (palette, RGB or
    opaque RGBA), by libmaki's rule for what can be written: the comment
    (encoderinfo, else the image's info) becomes the header text; `variant`
    ("A" or "B"), `double_width` and `truncate_text` are the writer's choices."""
    if image.mode not in SAVE_FORMATS:
        raise OSError(f"cannot write mode {image.mode} as MAKI")
    # Pillow sets encoderinfo on the image for the length of a save.
    options: Dict[str, Any] = getattr(image, "encoderinfo", {})
    palette: Optional[List[Tuple[int, int, int]]] = None
    if image.mode == "P":
        flat = image.getpalette() or [0, 0, 0]
        palette = [(flat[i], flat[i + 1], flat[i + 2]) for i in range(0, len(flat) - 2, 3)]
    try:
        indexes, colours = maki.indexes_from_pixels(
            image.tobytes(), SAVE_FORMATS[image.mode], width=image.size[0],
            height=image.size[1], palette=palette)
    except maki.MakiError as error:
        raise ValueError(f"cannot write as MAKI: {error.message}") from error
    text = options["comment"] if "comment" in options else _inherited_text(image)
    stored = _header_text(text, bool(options.get("truncate_text", False)))
    double_width = options.get("double_width", image.info.get("aspect") == (1, 2))
    try:
        data = maki.encode(indexes, colours, variant=options.get("variant", "A"),
                           text=stored, double_width=bool(double_width))
    except maki.MakiError as error:
        raise ValueError(f"cannot write as MAKI: {error.message}") from error
    fp.write(data)


Image.register_open(FORMAT, MakiImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_decoder("maki", MakiDecoder)
Image.register_extension(FORMAT, ".mki")
Image.register_mime(FORMAT, MIME_TYPE)
