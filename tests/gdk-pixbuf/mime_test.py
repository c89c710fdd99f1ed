"""The MIME type in the desktop's own tools, over a private MIME database:
a MAKI picture is image/x-maki under any name, a file named *.mki in any
letter case is one when its bytes say nothing else, and the type has its
English and Japanese comments."""
import os
import subprocess
import unittest

import desktop_env

desktop_env.use_private_desktop()


class MimeType(unittest.TestCase):
    def test_a_picture_is_image_x_maki_under_any_name(self):
        folder = desktop_env.temporary_folder("mki-names-")
        tools = {
            "gio": lambda path: subprocess.run(
                ["gio", "info", "-a", "standard::content-type", str(path)], check=True,
                stdout=subprocess.PIPE, text=True).stdout.split("standard::content-type: ")[1],
            "xdg-mime": lambda path: subprocess.run(
                ["xdg-mime", "query", "filetype", str(path)], check=True,
                stdout=subprocess.PIPE, text=True).stdout,
        }
        sample = desktop_env.SAMPLES[0].read_bytes()
        # Letter cases of the extension, no extension, and an extension that
        # says nothing, which leaves it to the signature; then a damaged
        # signature, which leaves it to the extension in any letter case.
        cases = [(name, sample) for name in
                 ("picture.mki", "PICTURE.MKI", "Picture.Mki", "picture", "picture.dat")]
        cases += [(name, b"XAKI01" + sample[6:]) for name in
                  ("damaged.mki", "DAMAGED.MKI", "x.Mki")]
        for name, data in cases:
            path = folder / name
            path.write_bytes(data)
            for tool, content_type in tools.items():
                with self.subTest(name, tool=tool):
                    self.assertEqual(content_type(path).strip(), "image/x-maki")

    def test_comments_in_english_and_japanese(self):
        for language, comment in (("en", "MAKI image"), ("ja", "MAKI 画像")):
            with self.subTest(language):
                environment = dict(os.environ, LANGUAGE=language)
                described = subprocess.run(
                    [desktop_env.PYTHON, "-c",
                     "from gi.repository import Gio;"
                     "print(Gio.content_type_get_description('image/x-maki'))"],
                    check=True, stdout=subprocess.PIPE, text=True, env=environment).stdout
                self.assertEqual(described.strip(), comment)


if __name__ == "__main__":
    unittest.main()
