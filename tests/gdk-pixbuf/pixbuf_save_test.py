"""Saving through the loader inside gdk-pixbuf itself, through python3-gi:
gdk_pixbuf_save(pixbuf, name, "mki", ...) of the golden PNG's pixels gives
the committed golden files byte for byte, whatever the pixbuf's layout;
the files read back as the picture; and every pixbuf or option MAKI cannot
hold is refused with its reason."""
import unittest

import desktop_env

desktop_env.use_private_desktop()

import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402
from PIL import Image  # noqa: E402

ENCODE = desktop_env.SOURCE / "tests" / "fixtures" / "encode"
TEXT = "十六色 sixteen"
WIDTH, HEIGHT = desktop_env.WIDTH, desktop_env.HEIGHT


def sixteen_rgb():
    with Image.open(ENCODE / "sixteen.png") as png:
        return png.convert("RGB").tobytes()


def make_pixbuf(rgb, width=WIDTH, height=HEIGHT, alpha=None, padding=0):
    """A pixbuf of the RGB bytes (with an alpha byte per pixel when alpha is
    given: one value, or a function of x and y), rows padded by `padding`."""
    channels = 3 if alpha is None else 4
    rows = []
    for y in range(height):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        if alpha is not None:
            row = b"".join(row[x * 3:x * 3 + 3] + bytes([alpha(x, y)]) for x in range(width))
        rows.append(row + b"\0" * padding)
    stride = width * channels + padding
    return GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(b"".join(rows)), GdkPixbuf.Colorspace.RGB,
                                           alpha is not None, 8, width, height, stride)


class SaveInGdkPixbuf(unittest.TestCase):
    def setUp(self):
        self.folder = desktop_env.temporary_folder("mki-save-")

    def test_the_format_is_writable_with_its_options(self):
        record = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}["mki"]
        self.assertTrue(record.is_writable())
        for key, supported in (("text", True), ("variant", True), ("double-width", True),
                               ("quality", False), ("maki::text", False),
                               ("Text", False), ("DOUBLE-WIDTH", False)):
            self.assertEqual(record.is_save_option_supported(key), supported, key)

    def test_saves_are_the_golden_files_and_read_back_as_the_picture(self):
        rgb = sixteen_rgb()
        text = (["text"], [TEXT])
        cases = [  # name, pixbuf, option keys and values, golden file
            ("RGB", make_pixbuf(rgb), text, "sixteen_a.mki"),
            ("RGB, padded rows", make_pixbuf(rgb, padding=13), text, "sixteen_a.mki"),
            ("opaque RGBA", make_pixbuf(rgb, alpha=lambda x, y: 255, padding=4), text,
             "sixteen_a.mki"),
            ("variant B, double width", make_pixbuf(rgb),
             (["variant", "double-width"], ["B", "1"]), "sixteen_b_wide.mki"),
            ("the defaults said", make_pixbuf(rgb),
             (["variant", "double-width", "text"], ["A", "0", ""]), None),
        ]
        for name, pixbuf, (keys, values), golden in cases:
            with self.subTest(name):
                path = self.folder / "saved.mki"
                pixbuf.savev(str(path), "mki", keys, values)
                saved = path.read_bytes()
                if golden is not None:
                    self.assertEqual(saved, (ENCODE / golden).read_bytes())
                else:
                    # No text, variant A, single width: the text golden but for the text.
                    want = bytearray((ENCODE / "sixteen_a.mki").read_bytes())
                    want[8:31] = bytes(23)
                    self.assertEqual(saved, bytes(want))
                ok, buffer = pixbuf.save_to_bufferv("mki", keys, values)
                self.assertTrue(ok)
                self.assertEqual(bytes(buffer), saved)
                back = GdkPixbuf.Pixbuf.new_from_file(str(path))
                self.assertEqual(back.get_pixels(), rgb)
                self.assertEqual(back.get_option("maki::text"),
                                 dict(zip(keys, values)).get("text") or None)

    def test_what_maki_cannot_hold_is_refused_with_its_reason(self):
        rgb = sixteen_rgb()
        seventeen = bytearray(rgb)
        seventeen[(300 * WIDTH + 5) * 3:(300 * WIDTH + 5) * 3 + 3] = bytes([1, 2, 3])
        unsupported = GdkPixbuf.PixbufError.UNSUPPORTED_OPERATION
        bad_option = GdkPixbuf.PixbufError.BAD_OPTION
        cases = [  # name, pixbuf, keys, values, error code, what the message says
            ("320 x 200", make_pixbuf(rgb[:320 * 200 * 3], 320, 200), [], [], unsupported,
             "the picture is 320 x 200; MAKI v1 pictures are 640 x 400"),
            ("641 x 400", GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 641, 400), [],
             [], unsupported, "the picture is 641 x 400"),
            ("17 colours", make_pixbuf(bytes(seventeen)), [], [], unsupported,
             "more than 16 colours (the 17th first appears at x 5, y 300)"),
            ("alpha 254", make_pixbuf(rgb, alpha=lambda x, y: 254 if (x, y) == (7, 9) else 255),
             [], [], unsupported, "not opaque (the pixel at x 7, y 9 has alpha 254)"),
            ("all transparent", make_pixbuf(rgb, alpha=lambda x, y: 0), [], [], unsupported,
             "the pixel at x 0, y 0 has alpha 0"),
            ("24 bytes of text", make_pixbuf(rgb), ["text"], ["あいうえおかきくけこさし"],
             bad_option, "the header text is longer than 23 bytes"),
            ("a character read back as another", make_pixbuf(rgb), ["text"], ["wave \u301c"],
             bad_option, "a character Shift_JIS cannot keep"),
            ("variant C", make_pixbuf(rgb), ["variant"], ["C"], bad_option,
             'the option "variant" ("C"): the variant is A or B'),
            ("double-width yes", make_pixbuf(rgb), ["double-width"], ["yes"], bad_option,
             "double-width is 0 or 1"),
            ("an option of another format", make_pixbuf(rgb), ["quality"], ["90"], bad_option,
             "MAKI takes text, variant and double-width"),
        ]
        for name, pixbuf, keys, values, code, message in cases:
            with self.subTest(name):
                path = self.folder / "refused.mki"
                with self.assertRaises(GLib.Error) as caught:
                    pixbuf.savev(str(path), "mki", keys, values)
                self.assertEqual(caught.exception.domain, "gdk-pixbuf-error-quark")
                self.assertEqual(caught.exception.code, code)
                self.assertIn(message, caught.exception.message)
                self.assertFalse(path.exists(), "a refused save left a file")
                with self.assertRaises(GLib.Error):
                    pixbuf.save_to_bufferv("mki", keys, values)


if __name__ == "__main__":
    unittest.main()
