"""Thumbnails: gdk-pixbuf's own thumbnailer through the loader, and the
command of the thumbnailer entry, as a thumbnail factory runs it."""
import configparser
import os
import pathlib
import shlex
import shutil
import subprocess
import unittest

from PIL import Image

import desktop_env

desktop_env.use_private_desktop()


def entry_command(size, input_path, output_path, environment):
    """The entry's Exec line with its fields filled in, as a factory does.
    A service that reads TryExec, as desktop entries have it, skips the entry
    when that program is not on PATH, so it must be the program the command
    runs (GnomeDesktop's factory, in thumbnail_factory_test, ignores the key)."""
    entry = configparser.ConfigParser(interpolation=None)
    entry.read(desktop_env.SOURCE / "freedesktop" / "mki.thumbnailer")
    fields = {"%s": str(size), "%i": str(input_path), "%o": str(output_path),
              "%u": input_path.absolute().as_uri(), "%%": "%"}
    command = [fields.get(word, word) for word in shlex.split(entry["Thumbnailer Entry"]["Exec"])]
    program = shutil.which(command[0], path=environment["PATH"])
    tried = shutil.which(entry["Thumbnailer Entry"]["TryExec"], path=environment["PATH"])
    if program is None or tried != program:
        raise AssertionError(f"TryExec finds {tried}, the command runs {program}")
    return command


class Thumbnailers(unittest.TestCase):
    def setUp(self):
        self.folder = desktop_env.temporary_folder("mki-thumbnails-")

    def assert_thumbnail(self, path, size, picture, linear=False):
        """The thumbnail has the size and, block by block, the colours of the
        golden picture of `picture` (a fixture or sample)."""
        thumbnail = Image.open(path)
        self.assertEqual(thumbnail.size, size)
        distance = desktop_env.colour_distance(thumbnail, desktop_env.golden_rgb(picture), linear)
        self.assertLess(distance, 12)
        return thumbnail

    def test_gdk_pixbuf_thumbnailer_reads_maki_through_the_loader(self):
        picture = desktop_env.SAMPLES[0]
        for size, given in ((128, (128, 80)), (256, (256, 160))):
            with self.subTest(size=size):
                output = self.folder / f"gdk-{size}.png"
                subprocess.run(["gdk-pixbuf-thumbnailer", "-s", str(size), str(picture),
                                str(output)], check=True)
                self.assert_thumbnail(output, given, picture)

    def test_entry_command_makes_a_thumbnail_of_the_asked_size(self):
        environment = dict(os.environ)
        environment["PATH"] = f"{desktop_env.CONVERTER.parent}:{environment['PATH']}"
        picture = self.folder / "picture.mki"
        picture.write_bytes(desktop_env.SAMPLES[0].read_bytes())
        text = desktop_env.header_text(picture)
        # Fits in size x size, keeps the picture's 8:5, never grows it.
        cases = [(128, (128, 80)), (256, (256, 160)), (48, (48, 30)), (1024, (640, 400))]
        for size, given in cases:
            with self.subTest(size=size):
                output = self.folder / f"entry-{size}.png"
                output.write_bytes(b"")  # factories make the file beforehand
                subprocess.run(entry_command(size, picture, output, environment), check=True,
                               env=environment)
                # mki averages in linear light, gdk-pixbuf does not.
                thumbnail = self.assert_thumbnail(output, given, desktop_env.SAMPLES[0],
                                                  linear=True)
                self.assertIn(text, thumbnail.text.values())


    def test_entry_command_takes_any_file_name(self):
        # Names that look like options are files all the same.
        environment = dict(os.environ)
        environment["PATH"] = f"{desktop_env.CONVERTER.parent}:{environment['PATH']}"
        for number, name in enumerate(("-h", "--size=1.mki", "-o")):
            with self.subTest(name=name):
                folder = self.folder / f"names-{number}"
                folder.mkdir()
                picture = folder / name
                picture.write_bytes(desktop_env.SAMPLES[0].read_bytes())
                output = folder / "thumb.png"
                output.write_bytes(b"")
                # The factory passes the path as it has it; a relative one
                # is where the name alone matters.
                command = entry_command(128, pathlib.Path(name), output, environment)
                done = subprocess.run(command, cwd=folder, env=environment,
                                      capture_output=True, timeout=60)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
                self.assert_thumbnail(output, (128, 80), desktop_env.SAMPLES[0], linear=True)

if __name__ == "__main__":
    unittest.main()
