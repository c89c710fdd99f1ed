"""Eye of GNOME opens a MAKI picture through the loader, in a real window
under Xvfb: a screenshot of that window shows the picture's colours."""
import os
import re
import subprocess
import time
import unittest

from PIL import Image, ImageChops

import desktop_env

SCREEN = (1280, 800)
# The root window, and Eye of GNOME's background in full screen, are black.
BACKGROUND = (0, 0, 0)

SCREENSHOT = """
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
shot = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
shot.savev(sys.argv[1], "png", [], [])
"""


# A session bus that starts no services: no portals, no accessibility bus,
# nothing left running or mounted after the test.
SESSION_BUS = """<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_xvfb():
    """An X server on a free display; returns the process and DISPLAY."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
         "-nolisten", "tcp", "-br"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    if not number:
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number


def window_geometry(environment, title):
    """x, y, width, height of the top-level window with this title, or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], env=environment,
                          stdout=subprocess.PIPE, text=True).stdout
    match = re.search(r'"%s": \("eog" "Eog"\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)' % re.escape(title),
                      tree)
    if match is None:
        return None
    width, height, x, y = map(int, match.groups())
    return x, y, width, height


def shown_picture(screenshot, window):
    """The part of the window that is not background: the picture shown."""
    x, y, width, height = window
    inside = screenshot.crop((x, y, x + width, y + height)).convert("RGB")
    # Dark pixels of the picture's own edges count as background; a few
    # levels of tolerance keep the box tight around the picture.
    difference = ImageChops.difference(inside, Image.new("RGB", inside.size, BACKGROUND))
    box = difference.convert("L").point(lambda level: 255 if level > 8 else 0).getbbox()
    return inside.crop(box) if box else None


class EyeOfGnome(unittest.TestCase):
    def test_eog_shows_the_picture(self):
        home = desktop_env.temporary_folder("mki-eog-")
        environment = dict(os.environ, **desktop_env.make_private_desktop(home / "desktop"))
        picture = home / "lake.mki"
        source = desktop_env.SOURCE / "samples/lake_at_sunset.mki"
        picture.write_bytes(source.read_bytes())
        expected = desktop_env.golden_rgb(source)

        server, display = start_xvfb()
        self.addCleanup(server.kill)
        for folder in ("config", "cache", "runtime"):
            (home / folder).mkdir(mode=0o700)
        environment.update(
            DISPLAY=display, HOME=str(home), GSETTINGS_BACKEND="memory",
            XDG_CONFIG_HOME=str(home / "config"), XDG_CACHE_HOME=str(home / "cache"),
            XDG_RUNTIME_DIR=str(home / "runtime"), NO_AT_BRIDGE="1")
        bus = home / "session-bus.conf"
        bus.write_text(SESSION_BUS % home)
        viewer = subprocess.Popen(
            ["dbus-run-session", "--config-file", str(bus), "--", "eog", "--fullscreen",
             str(picture)], env=environment,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: os.killpg(viewer.pid, 9))

        # Screenshots until one shows the picture whole at some zoom: its
        # shape, and its colours block by block (the zoom filters single
        # pixels, not a block's average). A window still being drawn or
        # resized to the full screen shows neither yet; a minute at most.
        shot_path = home / "screenshot.png"
        shown, deadline = None, time.monotonic() + 60
        while time.monotonic() < deadline:
            time.sleep(0.5)
            window = window_geometry(environment, picture.name)
            if window is None:
                continue
            subprocess.run([desktop_env.PYTHON, "-c", SCREENSHOT, str(shot_path)],
                           env=environment, check=True)
            shown = shown_picture(Image.open(shot_path), window)
            if (shown is not None and shown.width >= 320
                    and abs(shown.width / shown.height - 640 / 400) <= 0.03
                    and desktop_env.colour_distance(shown, expected) < 12):
                break
        self.assertIsNotNone(shown, "no Eye of GNOME window showed the picture")
        self.assertAlmostEqual(shown.width / shown.height, 640 / 400, delta=0.03)
        self.assertLess(desktop_env.colour_distance(shown, expected), 12)


if __name__ == "__main__":
    unittest.main()
