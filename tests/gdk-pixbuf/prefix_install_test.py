"""`cmake --install` into a prefix outside /usr, as docs/desktop.md tells it:
a program pointed at the installed loaders cache opens MAKI pictures and
still every format the system's own loaders open (BMP, SVG)."""
import os
import subprocess
import sys
import unittest

from PIL import Image

import desktop_env

# Runs in a child with the recipe's environment: each file's pixels as RGB,
# row after row, into FILE.rgb, or the error on stderr. The pictures are
# opaque.
LOAD = """
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
for path in sys.argv[1:]:
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data, stride = pixbuf.get_pixels(), pixbuf.get_rowstride()
    channels = pixbuf.get_n_channels()  # 4 with alpha, which is dropped
    with open(path + ".rgb", "wb") as out:
        for y in range(pixbuf.get_height()):
            for x in range(pixbuf.get_width()):
                at = y * stride + x * channels
                out.write(data[at:at + 3])
"""


class PrefixInstall(unittest.TestCase):
    def test_installed_cache_keeps_the_system_loaders(self):
        prefix = desktop_env.temporary_folder("mki-prefix-")
        subprocess.run(["cmake", "--install", str(desktop_env.BUILD), "--prefix", str(prefix),
                        "--component", "desktop"], check=True, stdout=subprocess.DEVNULL,
                       env={key: value for key, value in os.environ.items() if key != "DESTDIR"})
        caches = sorted(prefix.rglob("loaders.cache"))
        self.assertEqual(len(caches), 1, caches)

        pictures = prefix / "pictures"
        pictures.mkdir()
        bmp = pictures / "red.bmp"
        Image.new("RGB", (4, 3), (200, 10, 20)).save(bmp)
        expected = {bmp: Image.new("RGB", (4, 3), (200, 10, 20)).tobytes()}
        if (desktop_env.SYSTEM_LOADERS / "libpixbufloader-svg.so").exists():
            svg = pictures / "green.svg"
            svg.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="5" height="2">'
                           '<rect width="5" height="2" fill="#10c020"/></svg>')
            expected[svg] = Image.new("RGB", (5, 2), (0x10, 0xC0, 0x20)).tobytes()
        picture = desktop_env.SAMPLES[0]
        maki = pictures / picture.name
        maki.write_bytes(picture.read_bytes())
        expected[maki] = desktop_env.golden_rgb(picture)

        # The recipe's environment, and nothing private of the other tests.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("GDK_PIXBUF_MODULE_FILE", "XDG_DATA_DIRS")}
        environment["GDK_PIXBUF_MODULE_FILE"] = str(caches[0])
        environment["XDG_DATA_DIRS"] = f"{prefix / 'share'}:/usr/share"
        done = subprocess.run([sys.executable, "-c", LOAD, *map(str, expected)],
                              env=environment, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        for path, rgb in expected.items():
            with self.subTest(file=path.name):
                self.assertEqual((path.parent / (path.name + ".rgb")).read_bytes(), rgb)


if __name__ == "__main__":
    unittest.main()
