"""The gdk-pixbuf loader inside gdk-pixbuf itself, through python3-gi: whole
files, incremental loads in any chunk sizes, the callbacks' order, scaled
loads, the header text, and errors (never a crash, never a half picture)."""
import concurrent.futures
import json
import os
import pathlib
import random
import shutil
import subprocess
import unittest

import desktop_env

desktop_env.use_private_desktop()

import gi  # noqa: E402

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

WIDTH, HEIGHT = desktop_env.WIDTH, desktop_env.HEIGHT
TRUNCATED = "Truncated MAKI picture"
NOT_MAKI = "Not a MAKI v1 picture"


# Loads a picture from its file and through a PixbufLoader, printing what
# each gave: null, or the error's domain, code and message.
FAILING_LOADS = """
import json, sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib

def attempt(load):
    try:
        load()
    except GLib.Error as error:
        return [error.domain, error.code, error.message]
    return None

def incremental(data):
    loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
    loader.write(data)
    loader.close()

path = sys.argv[1]
data = open(path, "rb").read()
print(json.dumps({"file": attempt(lambda: GdkPixbuf.Pixbuf.new_from_file(path)),
                  "loader": attempt(lambda: incremental(data))}))
"""


def pixbuf_rgb(pixbuf):
    """The pixbuf's pixels without the row padding."""
    row = pixbuf.get_width() * pixbuf.get_n_channels()
    stride = pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    return b"".join(pixels[y * stride:y * stride + row] for y in range(pixbuf.get_height()))


class RecordingLoader:
    """A PixbufLoader for the mki module that writes in chunks and notes its
    signals in order."""

    def __init__(self):
        self.loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
        self.events = []
        self.loader.connect("size-prepared", lambda _, w, h: self.events.append(("size", w, h)))
        self.loader.connect("area-prepared", self._prepared)
        self.loader.connect("area-updated",
                            lambda _, x, y, w, h: self.events.append(("updated", x, y, w, h)))

    def _prepared(self, loader):
        pixbuf = loader.get_pixbuf()
        self.events.append(("prepared", pixbuf.get_width(), pixbuf.get_height()))

    def write(self, data, chunk):
        for start in range(0, len(data), chunk):
            self.loader.write(data[start:start + chunk])

    def close(self):
        self.loader.close()
        return self.loader.get_pixbuf()


def load_in_chunks(data, chunk):
    loader = RecordingLoader()
    loader.write(data, chunk)
    return loader.close(), loader.events


class LoaderInGdkPixbuf(unittest.TestCase):
    def assert_pixbuf_error(self, call, message):
        with self.assertRaises(GLib.Error) as caught:
            call()
        self.assertEqual(caught.exception.domain, "gdk-pixbuf-error-quark")
        self.assertIn(message, caught.exception.message)
        return caught.exception

    def test_format_record_and_exports(self):
        formats = {f.get_name(): f for f in GdkPixbuf.Pixbuf.get_formats()}
        self.assertIn("mki", formats)
        record = formats["mki"]
        self.assertEqual(record.get_mime_types(), ["image/x-maki"])
        self.assertEqual(record.get_extensions(), ["mki"])
        self.assertEqual(record.get_license(), "MIT")
        self.assertIn("MAKI", record.get_description())
        # Saving is pixbuf_save_test.py's.
        self.assertTrue(record.is_writable())
        # The flags field of the cache line: 1 GDK_PIXBUF_FORMAT_WRITABLE,
        # 4 GDK_PIXBUF_FORMAT_THREADSAFE.
        cache = open(desktop_env.os.environ["GDK_PIXBUF_MODULE_FILE"]).read()
        self.assertIn('"mki" 5 "gdk-pixbuf"', cache)
        self.assertIn('"MAKI01" "" 100', cache)
        exported = subprocess.run(["nm", "-D", "--defined-only", str(desktop_env.LOADER)],
                                  check=True, stdout=subprocess.PIPE, text=True).stdout
        self.assertEqual(sorted(line.split()[-1] for line in exported.splitlines()),
                         ["fill_info", "fill_vtable"])

    def test_only_the_built_loader_is_listed_and_loaded(self):
        GdkPixbuf.Pixbuf.new_from_file(str(desktop_env.PICTURES[0]))
        with open("/proc/self/maps") as maps:
            mapped = {line.split(None, 5)[5].strip() for line in maps if "/" in line}
        loaders = {pathlib.Path(path).resolve() for path in mapped
                   if pathlib.Path(path).name == desktop_env.LOADER_NAME}
        self.assertEqual(loaders, {desktop_env.LOADER.resolve()})
        # An installed copy in the system's folder stays out of the cache;
        # a copy under another name there is refused.
        system = desktop_env.temporary_folder("mki-system-loaders-")
        original = desktop_env.SYSTEM_LOADERS
        try:
            desktop_env.SYSTEM_LOADERS = system
            shutil.copy(desktop_env.LOADER, system / desktop_env.LOADER_NAME)
            with self.subTest("a copy under the loader's name"):
                env = desktop_env.make_private_desktop(system / "desktop")
                cache = pathlib.Path(env["GDK_PIXBUF_MODULE_FILE"]).read_text()
                self.assertEqual(desktop_env.loaders_of_maki(cache), [str(desktop_env.LOADER)])
            with self.subTest("a copy under another name"):
                shutil.copy(desktop_env.LOADER, system / "libpixbufloader-other.so")
                with self.assertRaisesRegex(RuntimeError, "not to the built loader"):
                    desktop_env.make_private_desktop(system / "desktop-2")
        finally:
            desktop_env.SYSTEM_LOADERS = original

    def test_every_picture_gives_the_library_pixels_and_text(self):
        for path in desktop_env.PICTURES:
            with self.subTest(path.name):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file(str(path))
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (WIDTH, HEIGHT))
                self.assertEqual((pixbuf.get_n_channels(), pixbuf.get_has_alpha()), (3, False))
                self.assertEqual(pixbuf_rgb(pixbuf), desktop_env.golden_rgb(path))
                self.assertEqual(pixbuf.get_option("maki::text"), desktop_env.header_text(path))

    def test_pictures_load_on_several_threads_at_once(self):
        # The format record says thread-safe: gdk-pixbuf takes no lock around it.
        expected = {path: desktop_env.golden_rgb(path) for path in desktop_env.PICTURES}
        paths = desktop_env.PICTURES * 8
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            loaded = pool.map(lambda path: pixbuf_rgb(GdkPixbuf.Pixbuf.new_from_file(str(path))),
                              paths)
            for path, rgb in zip(paths, loaded):
                self.assertEqual(rgb, expected[path], path.name)

    def test_incremental_loads_in_any_chunks_give_the_same(self):
        for path in desktop_env.PICTURES:
            data = path.read_bytes()
            expected = desktop_env.golden_rgb(path)
            for chunk in (1, 7, 777, 4096):
                with self.subTest(path.name, chunk=chunk):
                    pixbuf, events = load_in_chunks(data, chunk)
                    self.assertEqual(events, [("size", WIDTH, HEIGHT),
                                              ("prepared", WIDTH, HEIGHT),
                                              ("updated", 0, 0, WIDTH, HEIGHT)])
                    self.assertEqual(pixbuf_rgb(pixbuf), expected)
                    self.assertEqual(pixbuf.get_option("maki::text"),
                                     desktop_env.header_text(path))

    def test_size_is_told_with_the_header_and_the_picture_with_its_last_byte(self):
        data = desktop_env.SAMPLES[0].read_bytes()
        loader = RecordingLoader()
        loader.write(data[:39], 39)
        self.assertEqual(loader.events, [])
        loader.write(data[39:40], 1)
        self.assertEqual(loader.events, [("size", WIDTH, HEIGHT)])
        loader.write(data[40:-1], 4096)
        self.assertEqual(loader.events, [("size", WIDTH, HEIGHT)])
        self.assertIsNone(loader.loader.get_pixbuf())
        loader.write(data[-1:], 1)
        self.assertEqual([event[0] for event in loader.events], ["size", "prepared", "updated"])
        # Bytes after a delivered picture are no part of it: no second picture.
        loader.write(b"trailing bytes", 4096)
        loader.write(data, len(data))
        self.assertEqual([event[0] for event in loader.events], ["size", "prepared", "updated"])
        self.assertEqual(pixbuf_rgb(loader.close()), desktop_env.golden_rgb(desktop_env.SAMPLES[0]))

    def test_one_write_longer_than_the_longest_picture(self):
        # The every-flag picture is the longest there is; what follows it in
        # the same call is more than the loader keeps.
        path = desktop_env.SOURCE / "tests/fixtures/allflags.mki"
        data = path.read_bytes()
        for trailer in (b"\0", random.Random(5).randbytes(100000)):
            with self.subTest(trailing=len(trailer)):
                pixbuf, events = load_in_chunks(data + trailer, len(data) + len(trailer))
                self.assertEqual([event[0] for event in events], ["size", "prepared", "updated"])
                self.assertEqual(pixbuf_rgb(pixbuf), desktop_env.golden_rgb(path))

    def test_foreign_data_is_refused_at_its_first_write(self):
        for start in (b"G", b"GIF89a", b"MAKI02", b"\x89PNG\r\n\x1a\n"):
            with self.subTest(start=start):
                loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
                error = self.assert_pixbuf_error(lambda: loader.write(start), NOT_MAKI)
                self.assertEqual(error.code, GdkPixbuf.PixbufError.UNKNOWN_TYPE)

    def test_an_empty_header_text_sets_no_option(self):
        flat = desktop_env.SOURCE / "tests/fixtures/flat.mki"
        data = bytearray(flat.read_bytes())
        data[8:31] = bytes(23)
        for chunk in (len(data), 1000):
            with self.subTest(chunk=chunk):
                pixbuf, _ = load_in_chunks(bytes(data), chunk)
                self.assertEqual(pixbuf_rgb(pixbuf), desktop_env.golden_rgb(flat))
                self.assertIsNone(pixbuf.get_option("maki::text"))

    def test_scaled_loads_and_file_info(self):
        path = str(desktop_env.SAMPLES[0])
        cases = [  # asked width, height, keep aspect -> given
            (320, 320, True, (320, 200)),
            (100, 100, True, (100, 63)),
            (1280, 1280, True, (1280, 800)),
            (200, 300, False, (200, 300)),
        ]
        for width, height, keep, given in cases:
            with self.subTest(width=width, height=height, keep=keep):
                pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_scale(path, width, height, keep)
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), given)
        pixbuf = GdkPixbuf.Pixbuf.new_from_file_at_size(path, 320, 320)
        self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (320, 200))
        record, width, height = GdkPixbuf.Pixbuf.get_file_info(path)
        self.assertEqual((record.get_name(), width, height), ("mki", WIDTH, HEIGHT))

    def test_a_size_of_zero_ends_the_load(self):
        # A caller that wants only the size answers 0 x 0, and one that sets
        # either side to 0 gets no picture to scale to nothing either.
        data = desktop_env.SAMPLES[0].read_bytes()
        for width, height in ((0, 0), (0, HEIGHT), (WIDTH, 0)):
            with self.subTest(width=width, height=height):
                loader = RecordingLoader()
                loader.loader.connect("size-prepared",
                                      lambda l, *_: l.set_size(width, height))
                error = self.assert_pixbuf_error(lambda: loader.write(data, len(data)),
                                                 "asked for at a size of zero")
                self.assertEqual(error.code, GdkPixbuf.PixbufError.FAILED)
                self.assertEqual(loader.events, [("size", WIDTH, HEIGHT)])
                self.assertIsNone(loader.loader.get_pixbuf())

    @unittest.skipIf("LD_PRELOAD" in os.environ, "the sanitizer's runtime is preloaded: "
                     "its allocator and reads come before the shim's")
    def test_read_errors_and_memory_shortage_have_their_codes(self):
        # A Python of its own with the shim preloaded meets each failure.
        path = desktop_env.SAMPLES[0]
        cases = [  # what fails, the shim's setting, the loads that meet it, code, message
            ("a read of the file", {"MKI_FAIL_READS_OF": str(path.resolve())}, {"file"},
             GdkPixbuf.PixbufError.FAILED, "Cannot read the MAKI picture's file"),
            ("the pixels' memory", {"MKI_FAIL_ALLOCATION_OF": str(WIDTH * 3 * HEIGHT)},
             {"file", "loader"}, GdkPixbuf.PixbufError.INSUFFICIENT_MEMORY,
             "Not enough memory for a 640 x 400 picture"),
        ]
        for name, setting, failing, code, message in cases:
            with self.subTest(name):
                environment = dict(os.environ, LD_PRELOAD=os.environ["MKI_FAULT_SHIM"], **setting)
                printed = subprocess.run([desktop_env.PYTHON, "-c", FAILING_LOADS, str(path)],
                                         check=True, stdout=subprocess.PIPE, env=environment).stdout
                for load, result in json.loads(printed).items():
                    if load not in failing:
                        self.assertIsNone(result, load)
                        continue
                    self.assertIsNotNone(result, load)
                    self.assertEqual(result[:2], ["gdk-pixbuf-error-quark", int(code)], load)
                    self.assertIn(message, result[2], load)

    def test_every_truncation_is_an_error(self):
        data = min(desktop_env.SAMPLES, key=lambda p: p.stat().st_size).read_bytes()
        for length in range(len(data)):
            loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
            if length:
                loader.write(data[:length])
            with self.assertRaises(GLib.Error, msg=length) as caught:
                loader.close()
            self.assertIn(TRUNCATED, caught.exception.message, msg=length)
            self.assertEqual(caught.exception.code, GdkPixbuf.PixbufError.CORRUPT_IMAGE)
            self.assertIsNone(loader.get_pixbuf(), msg=length)

    def test_damaged_files_are_errors_through_files_and_loaders(self):
        flat = (desktop_env.SOURCE / "tests/fixtures/flat.mki").read_bytes()
        allflags = (desktop_env.SOURCE / "tests/fixtures/allflags.mki").read_bytes()
        sample = desktop_env.SAMPLES[0].read_bytes()
        noise = random.Random(12).randbytes(2000)
        cases = [  # name, bytes, what the message says
            ("lower-case signature", b"maki01" + flat[6:], NOT_MAKI),
            ("another version", b"MAKI02" + flat[6:], NOT_MAKI),
            # Named .mki, but the MIME database sends it to the PNG loader.
            ("a PNG", b"\x89PNG\r\n\x1a\n" + flat[8:], NOT_MAKI, "PNG"),
            ("signature after junk",
             (desktop_env.SOURCE / "tests/fixtures/embedded100.bin").read_bytes(), NOT_MAKI),
            ("the header alone", sample[:40], TRUNCATED),
            ("header and palette", sample[:96], TRUNCATED),
            ("flag_a set but nothing after it", flat[:96] + b"\xff" * 1000, TRUNCATED),
            ("every flag but the last byte", allflags[:-1], TRUNCATED),
            ("noise after the signature", b"MAKI01A " + noise, TRUNCATED),
        ]
        folder = desktop_env.temporary_folder("mki-damaged-")
        for name, data, message, *file_message in cases:
            with self.subTest(name):
                path = folder / (name.replace(" ", "_") + ".mki")
                path.write_bytes(data)
                self.assert_pixbuf_error(lambda: GdkPixbuf.Pixbuf.new_from_file(str(path)),
                                         (file_message or [message])[0])
                loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
                self.assert_pixbuf_error(lambda: (loader.write(data), loader.close()), message)
                self.assertIsNone(loader.get_pixbuf())

    def test_scrambled_pictures_decode_whole_or_fail_cleanly(self):
        data = bytearray(desktop_env.SAMPLES[0].read_bytes())
        scramble = random.Random(34)
        for trial in range(300):
            damaged = bytearray(data)
            for _ in range(scramble.randint(1, 20)):
                damaged[scramble.randrange(6, len(damaged))] = scramble.randrange(256)
            cut = scramble.choice([len(damaged), scramble.randrange(len(damaged))])
            loader = GdkPixbuf.PixbufLoader.new_with_type("mki")
            try:
                loader.write(bytes(damaged[:cut]))
                loader.close()
            except GLib.Error as error:
                self.assertEqual(error.domain, "gdk-pixbuf-error-quark", trial)
                self.assertIsNone(loader.get_pixbuf(), trial)
            else:
                pixbuf = loader.get_pixbuf()
                self.assertEqual((pixbuf.get_width(), pixbuf.get_height()), (WIDTH, HEIGHT))


if __name__ == "__main__":
    unittest.main()
