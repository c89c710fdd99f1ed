"""GnomeDesktop's thumbnail factory, as file managers use it, makes a MAKI
thumbnail from the thumbnailer entry. The factory runs thumbnailers in a
bubblewrap sandbox that sees only the system's folders, so the install goes
into a private prefix that a private mount namespace (unshare -m) lays over
/usr/local: the machine's own folders never change."""
import os
import subprocess
import unittest

from PIL import Image

import desktop_env

# Run inside the namespace, with the prefix already over /usr/local: the
# factory's thumbnail of argv[1] goes to argv[2].
FACTORY = """
import sys
import gi
gi.require_version("GnomeDesktop", "3.0")
from gi.repository import Gio, GnomeDesktop
picture = Gio.File.new_for_path(sys.argv[1])
info = picture.query_info("standard::content-type,time::modified", 0, None)
content_type = info.get_content_type()
assert content_type == "image/x-maki", content_type
factory = GnomeDesktop.DesktopThumbnailFactory.new(GnomeDesktop.DesktopThumbnailSize.NORMAL)
modified = info.get_attribute_uint64("time::modified")
assert factory.can_thumbnail(picture.get_uri(), content_type, modified)
thumbnail = factory.generate_thumbnail(picture.get_uri(), content_type)
thumbnail.savev(sys.argv[2], "png", [], [])
"""


class ThumbnailFactory(unittest.TestCase):
    def test_factory_thumbnails_through_the_entry_in_its_sandbox(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        folder = desktop_env.temporary_folder("mki-factory-")
        prefix = folder / "prefix"
        subprocess.run(["cmake", "--install", str(desktop_env.BUILD), "--prefix", str(prefix),
                        "--component", "desktop"], check=True, stdout=subprocess.DEVNULL)
        self.assertTrue((prefix / "bin" / "mki").is_file())

        picture = folder / "picture.mki"
        picture.write_bytes(desktop_env.SAMPLES[0].read_bytes())
        output = folder / "thumbnail.png"
        (folder / "home").mkdir()
        # Only the system's folders and the prefix: no loader or MIME type of
        # the build's private desktop may help.
        environment = {
            "PATH": "/usr/local/bin:/usr/bin:/bin",
            "HOME": str(folder / "home"),
            "XDG_DATA_DIRS": "/usr/local/share:/usr/share",
            "XDG_DATA_HOME": str(folder / "home" / "data"),
            "XDG_CACHE_HOME": str(folder / "home" / "cache"),
        }
        inside = f'mount --bind "$1" /usr/local && exec "{desktop_env.PYTHON}" -c "$2" "$3" "$4"'
        subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", inside,
                        "sh", str(prefix), FACTORY, str(picture), str(output)],
                       check=True, env=environment)
        thumbnail = Image.open(output)
        self.assertEqual(thumbnail.size, (128, 80))
        self.assertLess(
            desktop_env.colour_distance(thumbnail, desktop_env.golden_rgb(desktop_env.SAMPLES[0])), 12)


if __name__ == "__main__":
    unittest.main()
