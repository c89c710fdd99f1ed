"""MAKI v1 pictures in Pillow: importing this module registers the format.

    import pillow_maki.pillow
    from PIL import Image

    with Image.open("CAT.MKI") as image:   # mode "P", 640 x 400, 16 colours
        image.info["comment"]              # the header text, as str
        image.convert("RGB").save("cat.png")

    image.save("CAT2.MKI", comment="cat", variant="B")  # a 640 x 400 "P" image, indexes 0 to 15

Pillow reads the header at open and the pixels at load(); a file that is
not a MAKI picture is left to the other formats, a truncated one opens and
fails at load() with OSError, as Pillow's own formats do.
"""
from __future__ import annotations

from typing import IO, Any, Dict, Tuple, Union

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
            header = maki.info(self.fp.read(maki.MIN_PICTURE_BYTES))
        except maki.MakiError as error:
            # Pillow's word for "not this format": it then tries the others.
            raise SyntaxError(f"not a MAKI picture: {error.message}") from error
        self._size = (maki.WIDTH, maki.HEIGHT)
        self.mode = "P"
        self.palette = _palette(header.palette)
        self.info["comment"] = header.text
        self.info["maki_text"] = header.text_bytes
        self.info["maki_variant"] = header.variant
        # Double-width pictures were shown at half height: pixels twice as wide as tall.
        self.info["aspect"] = (header.x_density, header.y_density)
        self.tile = [("maki", (0, 0) + self.size, 0, None)]


def _palette(colours: Tuple[Tuple[int, int, int], ...]) -> ImagePalette.ImagePalette:
    return ImagePalette.raw("RGB", bytes(v for colour in colours for v in colour))


class MakiDecoder(ImageFile.PyDecoder):
    """Reads the whole picture from the file and decodes it at once."""
    _pulls_fd = True

    # Pillow declares decode without a return type; it answers (consumed, status).
    def decode(self, buffer: bytes) -> Tuple[int, int]:  # type: ignore[override]
        assert self.fd is not None
        try:
            picture = maki.open(self.fd.read(maki.MAX_PICTURE_BYTES))
        except maki.MakiError as error:
            raise OSError(f"cannot decode the MAKI picture: {error.message}") from error
        self.set_as_raw(picture.indexes())
        return -1, 0


def _save(image: Image.Image, fp: IO[bytes], filename: Union[str, bytes]) -> None:
    """Writes a 640 x 400 palette image whose indexes are 0 to 15: the
    comment (encoderinfo, else the image's info) becomes the header text,
    `variant` ("A" or "B") and `double_width` are the writer's choices."""
    if image.mode != "P":
        raise OSError(f"cannot write mode {image.mode} as MAKI")
    if image.size != (maki.WIDTH, maki.HEIGHT):
        raise ValueError(f"a MAKI picture is {maki.WIDTH} x {maki.HEIGHT}, not "
                         f"{image.size[0]} x {image.size[1]}")
    # Pillow sets encoderinfo on the image for the length of a save.
    options: Dict[str, Any] = getattr(image, "encoderinfo", {})
    flat = (image.getpalette() or [])[:3 * maki.COLORS]
    flat += [0] * (3 * maki.COLORS - len(flat))
    palette = [(flat[i], flat[i + 1], flat[i + 2]) for i in range(0, len(flat), 3)]
    text = options.get("comment", image.info.get("comment", ""))
    double_width = options.get("double_width", image.info.get("aspect") == (2, 1))
    try:
        data = maki.encode(image.tobytes(), palette, variant=options.get("variant", "A"),
                           text=text, double_width=bool(double_width))
    except maki.MakiError as error:
        raise ValueError(f"cannot write as MAKI: {error.message}") from error
    fp.write(data)


Image.register_open(FORMAT, MakiImageFile, _accept)
Image.register_save(FORMAT, _save)
Image.register_decoder("maki", MakiDecoder)
Image.register_extension(FORMAT, ".mki")
Image.register_mime(FORMAT, MIME_TYPE)
