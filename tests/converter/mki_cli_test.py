"""mki on the command line, end to end.

The PNGs and BMPs that mki writes are read back with PIL, an independent
reader, and compared with the DIB that the module's own GetPicture returns
for the same file (written raw by dib_dump). Run by ctest, one test per class:

    MKI=dist/mki DIB_DUMP=.../dib_dump MKI_SAMPLES=samples MKI_FIXTURES=tests/fixtures \\
        /usr/bin/python3 -m unittest mki_cli_test
"""

import fcntl
import glob
import json
import os
import pty
import re
import resource
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import zlib

from PIL import Image

MKI = os.environ["MKI"]
DIB_DUMP = os.environ["DIB_DUMP"]
SAMPLES = os.environ["MKI_SAMPLES"]
FIXTURES = os.environ["MKI_FIXTURES"]
print(f"exercised: mki converter {MKI}", file=sys.stderr)
# AddressSanitizer reserves terabytes of address space: no RLIMIT_AS for it.
with open(MKI, "rb") as _binary:
    SANITIZED = b"__asan_init" in _binary.read()

# The photographs in samples/ and what their headers say (samples/SOURCES.md).
PHOTOGRAPHS = {
    "astronaut.mki": ("A", "宇宙飛行士 NASA"),
    "chelsea_cat.mki": ("B", "猫のチェルシー"),
    "coffee.mki": ("A", "コーヒー"),
    "rocket_launch.mki": ("B", "ロケット打ち上げ"),
}


def run(*args, stdin=subprocess.DEVNULL, preexec_fn=None, cwd=None):
    """Runs mki; returns (exit status, stdout text, stderr text)."""
    done = subprocess.run([MKI, *args], stdin=stdin, capture_output=True,
                          preexec_fn=preexec_fn, cwd=cwd, timeout=120)
    return (done.returncode, done.stdout.decode("utf-8"),
            done.stderr.decode("utf-8"))


def run_on_terminal(*args, columns=None):
    """Runs mki with its standard error on a pseudo-terminal, optionally this many columns wide;
    returns (exit status, all it showed there with "\\r\\n" made "\\n")."""
    leader, follower = pty.openpty()
    if columns is not None:
        fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        process = subprocess.Popen([MKI, *args], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=follower)
        os.close(follower)
        follower = None
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 65536)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        status = process.wait(timeout=120)
    finally:
        if follower is not None:
            os.close(follower)
        os.close(leader)
    return status, shown.decode("utf-8").replace("\r\n", "\n")


def samples():
    found = sorted(glob.glob(os.path.join(SAMPLES, "*.mki")))
    assert found, "no samples"
    return found


def pictures():
    """Every committed MAKI v1 picture: the samples and the test fixtures."""
    return samples() + sorted(glob.glob(os.path.join(FIXTURES, "*.mki")))


class ModuleDib:
    """The DIB the module's GetPicture returns: 16 colours and indexes."""

    def __init__(self, path, scratch):
        out = os.path.join(scratch, "dib.raw")
        subprocess.run([DIB_DUMP, path, out], check=True, timeout=60)
        with open(out, "rb") as f:
            raw = f.read()
        header_size = struct.unpack_from("<I", raw, 0)[0]
        header = raw[4:4 + header_size]
        pixels = raw[4 + header_size:]
        (size, self.width, self.height, _planes, self.depth, compression
         ) = struct.unpack_from("<IiiHHI", header, 0)
        assert size == 40 and compression == 0
        assert (self.width, self.height, self.depth) == (640, 400, 4)
        # RGBQUADs: blue, green, red, reserved.
        self.palette = [(header[40 + 4 * i + 2], header[40 + 4 * i + 1],
                         header[40 + 4 * i]) for i in range(16)]
        # Bottom-up rows of 320 bytes, left pixel in the high nibble.
        self.indexes = []
        for y in range(400):
            row = pixels[(399 - y) * 320:(400 - y) * 320]
            for pair in row:
                self.indexes.extend((pair >> 4, pair & 15))

    def rgb(self):
        return [self.palette[i] for i in self.indexes]


def png_bit_depth_and_type(path):
    with open(path, "rb") as f:
        head = f.read(26)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR"
    return head[24], head[25]


class MkiTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="mki-cli-")
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.scratch, *parts)

    def copy(self, source, *parts):
        target = self.path(*parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)
        return target

    def write(self, data, *parts):
        target = self.path(*parts)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        return target

    def assertPngIsModuleDib(self, png, mki_file):
        """The PNG, read by PIL, has the DIB's palette and pixels."""
        self.assertEqual(png_bit_depth_and_type(png), (4, 3), png)
        self.assertPictureIsModuleDib(png, "PNG", mki_file)

    def assertBmpIsModuleDib(self, bmp, mki_file):
        self.assertPictureIsModuleDib(bmp, "BMP", mki_file)

    def assertPictureIsModuleDib(self, picture, image_format, mki_file):
        dib = ModuleDib(mki_file, self.scratch)
        with Image.open(picture) as im:
            self.assertEqual(im.format, image_format)
            self.assertEqual(im.mode, "P")
            self.assertEqual(im.size, (640, 400))
            flat = im.getpalette()[:48]
            self.assertEqual([tuple(flat[3 * i:3 * i + 3]) for i in range(16)],
                             dib.palette, picture)
            self.assertSamePixels(list(im.getdata()), dib.indexes, picture)

    def assertSamePixels(self, got, wanted, what=None):
        """The two pixel lists are equal; a failure names how many pixels
        differ and the first of them. (assertEqual's diff of two lists this
        long would take many minutes to build.)"""
        if got == wanted:
            return
        width = 640
        differing = [i for i, (a, b) in enumerate(zip(got, wanted)) if a != b]
        if len(got) != len(wanted):
            message = f"{len(got)} pixels where {len(wanted)} were wanted"
        else:
            first = differing[0]
            message = (f"{len(differing)} of {len(wanted)} pixels differ, the first at "
                       f"({first % width}, {first // width}): {got[first]!r}, "
                       f"not {wanted[first]!r}")
        self.fail(message if what is None else f"{what}: {message}")

    def leftovers(self, folder):
        """Temporary files anywhere under folder (today's and the old kind)."""
        found = []
        for root, _dirs, files in os.walk(folder):
            found += [os.path.join(root, f) for f in files
                      if ".part-" in f or re.fullmatch(r"\.mki-[A-Za-z0-9]{6}", f)]
        return found


class Help(MkiTest):
    def test_help_and_version(self):
        cases = [
            (["--help"], "Usage: mki COMMAND"),
            (["-h"], "Usage: mki COMMAND"),
            (["info", "--help"], "Usage: mki info"),
            (["decode", "--help"], "Usage: mki decode"),
            (["encode", "-h"], "Usage: mki encode"),
            (["--version"], "mki 1.0\nlibmaki 1.0.0\n"),
        ]
        for args, wanted in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 0)
                self.assertIn(wanted, out)
                self.assertEqual(err, "")

    def test_usage_errors(self):
        cases = [
            ([], "Usage: mki COMMAND"),
            (["convert", "a.mki"], "mki: unknown command 'convert'"),
            (["info"], "mki: info: no file given"),
            (["info", "--colour", "a.mki"], "mki: info: unknown option --colour"),
            (["decode"], "mki: decode: no input given"),
            (["decode", "--frobnicate", "a.mki"], "unknown option --frobnicate"),
            (["decode", "-x", "a.mki"], "unknown option -x"),
            (["decode", "a.mki", "-o"], "option -o needs an argument"),
            (["decode", "a.mki", "--output"], "option --output needs an argument"),
            (["decode", "a.mki", "b.mki", "-o", "x.png"], "-o names the output of a single file"),
            (["decode", "-r", "pics", "-o", "x.png"], "-o names the output of a single file"),
            (["decode", "a.mki", "-o", ""], "-o wants a file name, not \"\""),
            (["decode", "a.mki", "-d", ""], "-d wants a folder name, not \"\""),
            (["decode", "a.mki", "--size", "0"], "--size wants a number of pixels"),
            (["decode", "a.mki", "-s", "big"], "not 'big'"),
            (["decode", "a.mki", "-s", "64px"], "not '64px'"),
            (["decode", "-j", "4x", "a.mki"], "not '4x'"),
            (["decode", "a.mki", "-s", "64", "-o", "x.bmp"], "--size makes PNGs"),
            (["decode", "a.mki", "--level", "13"], "--level wants a number from 0 to 12, not '13'"),
            (["decode", "a.mki", "-l", "-1"], "not '-1'"),
            (["decode", "a.mki", "-l", "fast"], "not 'fast'"),
            (["decode", "a.mki", "-l", "9", "-t", "bmp", "-d", "d"], "--level is for PNGs"),
            (["encode", "a.png", "-o", ""], "-o wants a file name"),
            (["decode", "a.mki", "-o", "x.png", "-d", "d"], "-o and -d do not go together"),
            (["decode", "a.mki", "-o", "x.png", "-t", "bmp"], "--format disagrees"),
            (["decode", "a.mki", "-o", "c.jpg"], "mki writes PNG or BMP, not jpg: name c.jpg .png"),
            (["decode", "a.mki", "-o", "c.png.gz"], "not gz"),
            (["decode", "-n", "-f", "a.mki"], "-n and -f do not go together"),
            (["decode", "-u", "--force", "a.mki"], "-u and -f do not go together"),
            (["decode", "-n", "-u", "a.mki"], "-n and -u do not go together"),
            (["decode", "-t", "gif", "a.mki"], "unknown format 'gif'"),
            (["decode", "-j", "0", "a.mki"], "-j wants a number from 1 to 1024, not '0'"),
            (["decode", "-j", "two", "a.mki"], "not 'two'"),
            (["encode"], "mki: encode: no input given"),
            (["encode", "a.png", "b.png"], "one input at a time"),
            (["encode", "a.png", "--variant", "C"], "--variant is A or B, not 'C'"),
            (["encode", "a.png", "--no-dither"], "--no-dither goes with --quantize"),
            (["encode", "a.png", "--fit", "--fill"], "--fit and --fill do not go together"),
            (["encode", "a.png", "-n", "-f"], "-n and -f do not go together"),
        ]
        for args, wanted in cases:
            with self.subTest(args=args):
                status, out, err = run(*args)
                self.assertEqual(status, 2)
                self.assertEqual(out, "")
                self.assertIn(wanted, err)


class Info(MkiTest):
    def test_every_picture_is_described(self):
        for path in pictures():
            with self.subTest(path=os.path.basename(path)):
                status, out, err = run("info", "--json", path)
                self.assertEqual((status, err), (0, ""))
                info = json.loads(out)
                self.assertEqual(info["file"], path)
                self.assertTrue(info["maki"])
                self.assertTrue(info["complete"])
                self.assertIn(info["variant"], ("A", "B"))
                self.assertEqual(info["file_bytes"], os.path.getsize(path))
                self.assertEqual((info["left"], info["top"], info["width"], info["depth"]),
                                 (0, 0, 640, 4))
                # Double-width pictures are reported 640 by 200.
                self.assertEqual(info["height"], 400 // info["x_density"])
                self.assertEqual(info["y_density"], 1)
                with open(path, "rb") as f:
                    head = f.read(31)
                self.assertEqual(info["variant"], chr(head[6]))
                self.assertEqual(bytes.fromhex(info["text_hex"]),
                                 head[8:31].split(b"\0")[0])
                self.assertEqual(info["picture_bytes"], os.path.getsize(path))

    def test_japanese_texts_shown_in_utf8(self):
        for name, (variant, text) in PHOTOGRAPHS.items():
            path = os.path.join(SAMPLES, name)
            with self.subTest(name=name):
                status, out, _ = run("info", path)
                self.assertEqual(status, 0)
                self.assertEqual(out, f"{path}: MAKI v1 picture, variant {variant}\n"
                                      "  left 0, top 0, width 640, height 400\n"
                                      "  density 1 x 1, depth 4 bits\n"
                                      f"  text \"{text}\"\n")
                info = json.loads(run("info", "--json", path)[1])
                self.assertEqual(info["text"], text)
                self.assertEqual(bytes.fromhex(info["text_hex"]), text.encode("cp932"))

    def test_bad_bytes_read_as_replacement_characters(self):
        # The library's reading; only the terminal line escapes what could
        # move the cursor (and doubles a backslash to keep escapes apart).
        with open(samples()[0], "rb") as f:
            data = bytearray(f.read())
        cases = [  # stored, the text, the terminal's line
            (b"\x82\xa0\xa0!", "あ\ufffd!", "あ\ufffd!"),       # 0xA0 has no character
            (b"tab\tend\x1a", "tab\tend\x1a", "tab\\x09end\\x1A"),
            (b"C:\\x", "C:\\x", "C:\\\\x"),                      # a real backslash
            (b"\x81\x5c", "―", "―"),                          # 0x5C as a trail byte
            (b"abc\x82", "abc\ufffd", "abc\ufffd"),             # a lead byte at the end
        ]
        for text, shown, printed in cases:
            with self.subTest(text=text):
                data[8:31] = text.ljust(23, b"\0")
                path = self.write(bytes(data), "text.mki")
                status, out, _ = run("info", "--json", path)
                self.assertEqual(status, 0)
                info = json.loads(out)
                self.assertEqual(info["text"], shown)
                self.assertEqual(bytes.fromhex(info["text_hex"]), text)
                self.assertIn(f'  text "{printed}"\n', run("info", path)[1])

    def test_variant_bytes_shown_harmless(self):
        # Any byte may stand where the variant is; one that would not show
        # as itself (a blank, a control, a byte past ASCII) is escaped. A
        # file cut before its record has only its first bytes to tell.
        with open(samples()[0], "rb") as f:
            whole = bytearray(f.read())
        cases = [(b"A", "A"), (b"B", "B"), (b"!", "!"), (b"~", "~"), (b" ", "\\x20"),
                 (b"\x00", "\\x00"), (b"\x1b", "\\x1B"), (b"\x7f", "\\x7F"), (b"\xff", "\\xFF")]
        for byte, shown in cases:
            whole[6:7] = byte
            for what, data in (("whole", whole), ("no record", whole[:20])):
                with self.subTest(variant=byte, file=what):
                    path = self.write(bytes(data), "variant.mki")
                    info = json.loads(run("info", "--json", path)[1])
                    self.assertEqual((info["maki"], info["variant"]), (True, shown))
                    self.assertEqual(run("info", path)[1].splitlines()[0],
                                     f"{path}: MAKI v1 picture, variant {shown}"
                                     + ("" if what == "whole" else ", truncated"))

    def test_files_that_are_not_whole_pictures(self):
        with open(samples()[0], "rb") as f:
            whole = f.read()
        good = self.write(whole, "good.mki")
        cut = self.write(whole[:-1], "cut.mki")
        header = self.write(whole[:20], "header.mki")
        other = self.write(b"\x89PNG\r\n\x1a\n" + bytes(100), "other.mki")
        empty = self.write(b"", "empty.mki")
        missing = self.path("missing.mki")
        folder = self.path("folder")
        os.mkdir(folder)
        files = [good, cut, header, other, empty, missing, folder]
        status, out, err = run("info", "--json", *files)
        self.assertEqual(status, 1)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([line["file"] for line in lines], files)
        wanted = [  # maki, complete, has a record, error
            (True, True, True, None),
            (True, False, True, "truncated (the file ends before the picture does)"),
            (True, False, False, "truncated (the file ends before the picture does)"),
            (False, False, False, "not a MAKI v1 picture"),
            (False, False, False, "not a MAKI v1 picture (the file is empty)"),
            (False, False, False, "cannot be read: No such file or directory"),
            (False, False, False, "is a directory"),
        ]
        for line, (maki, complete, record, error) in zip(lines, wanted):
            with self.subTest(file=line["file"]):
                self.assertEqual((line["maki"], line["complete"], "width" in line),
                                 (maki, complete, record))
                self.assertEqual(line.get("error"), error)
        self.assertEqual(err.splitlines(),
                         [f"mki: {f}: {e}" for f, (_, _, _, e) in zip(files, wanted) if e])
        # As text only the pictures are described; the rest is on stderr.
        status, out, _ = run("info", good, cut, other)
        self.assertEqual(status, 1)
        self.assertIn(f"{cut}: MAKI v1 picture, variant", out)
        self.assertIn(", truncated\n", out)
        self.assertNotIn(other, out)


class DecodeMatchesModule(MkiTest):
    def test_pngs_are_the_module_dibs(self):
        files = pictures()
        status, _, err = run("decode", "-q", "-d", self.path("png"), *files)
        self.assertEqual((status, err), (0, ""))
        for path in files:
            with self.subTest(path=os.path.basename(path)):
                name = os.path.splitext(os.path.basename(path))[0]
                self.assertPngIsModuleDib(self.path("png", name + ".png"), path)

    def test_every_level_gives_the_module_dibs(self):
        files = samples()
        sizes = {}
        for level in ("0", "1", "12"):
            folder = self.path("level" + level)
            status, _, err = run("decode", "-q", "--level", level, "-d", folder, *files)
            self.assertEqual((status, err), (0, ""))
            for path in files:
                name = os.path.splitext(os.path.basename(path))[0]
                with self.subTest(level=level, path=name):
                    self.assertPngIsModuleDib(os.path.join(folder, name + ".png"), path)
            sizes[level] = sum(os.path.getsize(os.path.join(folder, n))
                               for n in os.listdir(folder))
        self.assertGreater(sizes["0"], len(files) * 128000)  # stored, not compressed
        self.assertLess(sizes["12"], sizes["1"])

    def test_bmps_are_the_module_dibs(self):
        files = samples()
        status, _, _ = run("decode", "-q", "-t", "bmp", "-d", self.path("bmp"), *files)
        self.assertEqual(status, 0)
        for path in files:
            with self.subTest(path=os.path.basename(path)):
                name = os.path.splitext(os.path.basename(path))[0]
                self.assertBmpIsModuleDib(self.path("bmp", name + ".bmp"), path)


class Decode(MkiTest):
    def test_output_names(self):
        source = samples()[0]
        cases = [  # arguments after the input, the file that must appear, what it holds
            ([], "in.png", "png"),
            (["-o", "named.png"], "named.png", "png"),
            (["-o", "NAMED.BMP"], "NAMED.BMP", "bmp"),
            (["-o", "thumbnail.tmp", "-t", "png"], "thumbnail.tmp", "png"),  # another name: -t says
            (["-o", "thumbnail.tmp", "-t", "bmp"], "thumbnail.tmp", "bmp"),
            (["-o", "no_extension"], "no_extension", "png"),
            (["-o", "no_extension", "-t", "bmp"], "no_extension", "bmp"),  # nothing to disagree with
            (["-d", "sub/dir"], "sub/dir/in.png", "png"),
            (["-d", "bmps", "--format", "bmp"], "bmps/in.bmp", "bmp"),
        ]
        for extra, wanted, kind in cases:
            with self.subTest(extra=extra):
                folder = self.path("case")
                shutil.rmtree(folder, ignore_errors=True)
                self.copy(source, "case", "in.mki")
                status, out, err = run("decode", "in.mki", *extra, cwd=folder)
                self.assertEqual((status, out, err), (0, "", ""))  # one file: silent
                if kind == "png":
                    self.assertPngIsModuleDib(os.path.join(folder, wanted), source)
                else:
                    self.assertBmpIsModuleDib(os.path.join(folder, wanted), source)

    def test_parallel_and_serial_give_the_same_files(self):
        files = samples()
        run("decode", "-q", "-j", "1", "-d", self.path("serial"), *files)
        run("decode", "-q", "-d", self.path("parallel"), *files)
        names = sorted(os.listdir(self.path("serial")))
        self.assertEqual(len(names), len(files))
        self.assertEqual(names, sorted(os.listdir(self.path("parallel"))))
        for name in names:
            with open(self.path("serial", name), "rb") as a, \
                    open(self.path("parallel", name), "rb") as b:
                self.assertEqual(a.read(), b.read(), name)


class DecodeErrors(MkiTest):
    def test_each_failure_has_its_message_and_status(self):
        with open(samples()[0], "rb") as f:
            whole = f.read()
        self.write(whole[:-1], "truncated.mki")
        self.write(whole[:1000], "header_only.mki")
        self.write(b"GIF89a" + bytes(2000), "other.mki")
        self.write(b"", "empty.mki")
        os.mkdir(self.path("folder"))
        os.mkfifo(self.path("fifo.mki"))
        cases = [
            ("truncated.mki", "truncated (the file ends before the picture does)"),
            ("header_only.mki", "truncated (the file ends before the picture does)"),
            ("other.mki", "not a MAKI v1 picture"),
            ("empty.mki", "not a MAKI v1 picture (the file is empty)"),
            ("missing.mki", "cannot be read: No such file or directory"),
            ("other.mki/inside.mki", "cannot be read: Not a directory"),
            ("x" * 300 + ".mki", "cannot be read: File name too long"),
            ("folder", "is a directory (-r decodes the MAKI pictures in it)"),
            ("fifo.mki", "cannot be read: not a regular file"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                status, out, err = run("decode", name, "-o", "out.png", cwd=self.scratch)
                self.assertEqual(status, 1)
                self.assertEqual(out, "")
                self.assertEqual(err, f"mki: {name}: {message}\n")
                self.assertFalse(os.path.exists(self.path("out.png")))
                self.assertEqual(self.leftovers(self.scratch), [])

    @unittest.skipIf(os.geteuid() == 0, "root reads any file")
    def test_unreadable_file(self):
        path = self.copy(samples()[0], "locked.mki")
        os.chmod(path, 0)
        status, _, err = run("decode", path)
        self.assertEqual(status, 1)
        self.assertEqual(err, f"mki: {path}: cannot be read: Permission denied\n")

    def test_existing_output_is_kept(self):
        source = self.copy(samples()[0], "in.mki")
        out = self.path("in.png")
        cases = [  # what stands at the output's name, and what is said
            ("a file", lambda: self.write(b"my own picture", "in.png"),
             "output exists (-f replaces it, -n keeps it quietly)"),
            ("a link to nowhere", lambda: os.symlink(self.path("nowhere"), out),
             "is a symbolic link; mki replaces only regular files"),
            ("a folder", lambda: os.mkdir(out), "is a directory"),
        ]
        for name, make, message in cases:
            with self.subTest(existing=name):
                make()
                before = os.lstat(out)
                status, _, err = run("decode", source)
                self.assertEqual(status, 1)
                self.assertEqual(err, f"mki: {out}: {message}\n")
                after = os.lstat(out)
                self.assertEqual((before.st_ino, before.st_mtime_ns, before.st_size),
                                 (after.st_ino, after.st_mtime_ns, after.st_size))
                self.assertFalse(os.path.lexists(self.path("nowhere")))
                self.assertEqual(self.leftovers(self.scratch), [])
                if os.path.isdir(out) and not os.path.islink(out):
                    os.rmdir(out)
                else:
                    os.remove(out)
        self.write(b"old", "in.png")
        self.assertEqual(run("decode", "-f", source)[0], 0)
        self.assertPngIsModuleDib(out, source)

    def test_output_that_would_replace_the_input(self):
        source = self.copy(samples()[0], "picture.png")  # a MAKI file named .png
        status, _, err = run("decode", source)
        self.assertEqual(status, 1)
        self.assertIn("would replace the input", err)
        with open(source, "rb") as f, open(samples()[0], "rb") as g:
            self.assertEqual(f.read(), g.read())
        # -o naming the input by another path: through a link to its folder.
        os.symlink(self.scratch, self.path("same_folder"))
        png = self.path("in.png")
        bars(3).save(png)
        with open(png, "rb") as f:
            png_bytes = f.read()
        cases = [
            (["decode", "-f", source, "-o", self.path("same_folder", "picture.png")], source,
             samples()[0]),
            (["encode", "-f", png, "-o", self.path("same_folder", "in.png")], png, None),
        ]
        for args, victim, original in cases:
            with self.subTest(command=args[0]):
                status, _, err = run(*args)
                self.assertEqual(status, 1, err)
                self.assertIn("would replace the input", err)
                with open(victim, "rb") as f:
                    if original is None:
                        self.assertEqual(f.read(), png_bytes)
                    else:
                        with open(original, "rb") as g:
                            self.assertEqual(f.read(), g.read())


class Batch(MkiTest):
    def test_failing_files_do_not_stop_the_others(self):
        good = samples()[:2]
        with open(good[0], "rb") as f:
            whole = f.read()
        inputs = [self.copy(good[0], "in", "one.mki"),
                  self.write(whole[:-7], "in", "cut.mki"),
                  self.write(b"hello", "in", "text.mki"),
                  self.copy(good[1], "in", "two.mki")]
        status, out, err = run("decode", "-d", self.path("out"), *inputs)
        self.assertEqual(status, 1)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertIn(f"mki: {inputs[1]}: truncated (the file ends before the picture does)",
                      lines)
        self.assertIn(f"mki: {inputs[2]}: not a MAKI v1 picture", lines)
        self.assertIn(f"{inputs[0]} -> {self.path('out', 'one.png')}", lines)
        self.assertIn(f"{inputs[3]} -> {self.path('out', 'two.png')}", lines)
        self.assertEqual(lines[-1], "mki: 2 converted, 2 failed, 0 skipped")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["one.png", "two.png"])
        self.assertPngIsModuleDib(self.path("out", "one.png"), good[0])
        self.assertPngIsModuleDib(self.path("out", "two.png"), good[1])

    def test_recursive_keeps_the_tree(self):
        files = samples()
        tree = {
            "top.mki": files[0],
            "a/b/deep.MKI": files[1],
            "a/other.Mki": files[2],
        }
        for name, source in tree.items():
            self.copy(source, "pics", name)
        self.write(b"not a picture", "pics", "a", "notes.txt")
        self.write(b"not a picture", "pics", "a", "b", "x.png")
        status, _, err = run("decode", "-r", self.path("pics"), "-d", self.path("out"))
        self.assertEqual(status, 0, err)
        self.assertEqual(err.splitlines()[-1], "mki: 3 converted, 0 failed, 0 skipped")
        made = sorted(os.path.relpath(os.path.join(root, f), self.path("out"))
                      for root, _, fs in os.walk(self.path("out")) for f in fs)
        self.assertEqual(made, ["a/b/deep.png", "a/other.png", "top.png"])
        for name, source in tree.items():
            self.assertPngIsModuleDib(
                self.path("out", os.path.splitext(name)[0] + ".png"), source)

        # Again: everything is there already, so everything is skipped.
        status, _, err = run("decode", "-r", self.path("pics"), "-d", self.path("out"))
        self.assertEqual(status, 1)
        self.assertEqual(err.splitlines()[-1], "mki: 0 converted, 0 failed, 3 skipped")
        status, _, err = run("decode", "-f", "-r", self.path("pics"), "-d", self.path("out"))
        self.assertEqual(status, 0)
        self.assertEqual(err.splitlines()[-1], "mki: 3 converted, 0 failed, 0 skipped")

        # Without -d each PNG goes beside its input.
        status, _, _ = run("decode", "-q", "-r", self.path("pics"))
        self.assertEqual(status, 0)
        self.assertPngIsModuleDib(self.path("pics", "a", "b", "deep.png"), files[1])

    def test_existing_outputs_kept_on_request(self):
        # A second run over a converted tree: -n keeps every output, -u those
        # modified at or after their input; both quietly, with status 0, and
        # the summary counts them. What stands there is not a file's worth
        # of trust: a link is still refused.
        files = samples()[:3]
        inputs = [self.copy(source, "pics", "sub" * i, f"{i}.mki") for i, source in enumerate(files)]
        self.assertEqual(run("decode", "-q", "-r", self.path("pics"), "-d", self.path("out"))[0], 0)
        outputs = [self.path("out", "sub" * i, f"{i}.png") for i in range(3)]
        for path in outputs + inputs:
            os.utime(path, ns=(10**18, 10**18))  # as old as their outputs: up to date
        os.utime(inputs[1], ns=(10**18 + 1, 10**18 + 1))  # newer than its output by 1 ns
        cases = [  # option, quiet, status, the summary, the outputs rewritten
            ("-n", False, 0, "mki: 0 converted, 0 failed, 0 skipped, 3 kept", set()),
            ("-n", True, 0, None, set()),
            ("-u", False, 0, "mki: 1 converted, 0 failed, 0 skipped, 2 kept", {1}),
        ]
        for option, quiet, status, summary, rewritten in cases:
            with self.subTest(option=option, quiet=quiet):
                before = [os.stat(path).st_mtime_ns for path in outputs]
                done, out, err = run("decode", option, *(["-q"] if quiet else []), "-r",
                                     self.path("pics"), "-d", self.path("out"))
                self.assertEqual((done, out), (status, ""), err)
                lines = err.splitlines()
                if summary is None:
                    self.assertEqual(err, "")
                else:
                    self.assertEqual(lines[-1], summary)
                    self.assertEqual(lines[:-1], [f"{inputs[i]} -> {outputs[i]}" for i in rewritten])
                after = [os.stat(path).st_mtime_ns for path in outputs]
                self.assertEqual({i for i in range(3) if before[i] != after[i]}, rewritten)
                for i in rewritten:
                    self.assertPngIsModuleDib(outputs[i], files[i])
        # One file: nothing said, status 0; a link in the output's place is
        # an error still.
        self.assertEqual(run("decode", "-n", inputs[0], "-o", outputs[0]), (0, "", ""))
        os.remove(outputs[2])
        os.symlink(self.path("elsewhere"), outputs[2])
        done, _, err = run("decode", "-u", "-r", self.path("pics"), "-d", self.path("out"))
        self.assertEqual(done, 1)
        self.assertIn(f"mki: {outputs[2]}: is a symbolic link", err)
        self.assertFalse(os.path.lexists(self.path("elsewhere")))

    def test_one_file_under_many_names(self):
        # Hard links to one file are all decoded, however many run at once;
        # a symbolic link, which -r never follows, only when named itself.
        source = self.copy(samples()[0], "one.mki")
        names = []
        for i in range(48):
            names.append(self.path("links", f"{i:02}.mki"))
            os.makedirs(self.path("links"), exist_ok=True)
            os.link(source, names[-1])
        os.symlink(source, self.path("links", "symbolic.mki"))
        status, _, err = run("decode", "-j", "8", "-r", self.path("links"), "-d", self.path("out"))
        self.assertEqual(status, 1, err)
        self.assertEqual(err.splitlines()[-1], "mki: 48 converted, 1 failed, 0 skipped")
        self.assertIn(f"mki: {self.path('links', 'symbolic.mki')}: is a symbolic link (-r follows "
                      "none: name it to decode the file it points to)\n", err)
        self.assertPngIsModuleDib(self.path("out", "00.png"), source)
        self.assertFalse(os.path.exists(self.path("out", "symbolic.png")))
        self.assertEqual(run("decode", self.path("links", "symbolic.mki"), "-d", self.path("out")),
                         (0, "", ""))
        self.assertPngIsModuleDib(self.path("out", "symbolic.png"), source)

    def test_recursive_opens_no_link(self):
        # As root, a link named *.mki to a file outside the tree (here one
        # only root may read) would have had mki open it: -r opens no link,
        # wherever it points; the walk goes on with the rest.
        secret = self.write(b"MAKI01A secret of root's" + bytes(2000), "private", "shadow")
        os.chmod(secret, 0)
        good = self.copy(samples()[0], "tree", "good.mki")
        os.symlink(secret, self.path("tree", "shadow.mki"))
        status, _, err = run("decode", "-r", self.path("tree"), "-d", self.path("out"))
        self.assertEqual(status, 1, err)
        self.assertIn(f"mki: {self.path('tree', 'shadow.mki')}: is a symbolic link", err)
        self.assertNotIn("secret", err)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["good.png"])
        self.assertPngIsModuleDib(self.path("out", "good.png"), good)

    def test_folder_without_pictures(self):
        self.write(b"x", "empty", "readme.txt")
        status, _, err = run("decode", "-r", self.path("empty"))
        self.assertEqual(status, 1)
        self.assertIn("no MAKI v1 files (*.mki) found", err)

    def test_recursive_names_every_entry_it_cannot_convert(self):
        # Named *.mki but no regular file (or a link): each is named, counted as failed,
        # and the exit status says not everything was converted. A file
        # named just ".mki" is a hidden file with no extension, no picture.
        source = self.copy(samples()[0], "in", "good.mki")
        self.copy(samples()[0], "in", ".mki")
        os.symlink("gone.mki", self.path("in", "dangling.mki"))
        os.mkfifo(self.path("in", "fifo.mki"))
        os.symlink("/dev/zero", self.path("in", "zero.MKI"))
        try:
            done = subprocess.run([MKI, "decode", "-r", self.path("in")], capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("the walk waited on an entry")
        err = done.stderr.decode()
        self.assertEqual(done.returncode, 1, err)
        self.assertIn(f"mki: {self.path('in', 'fifo.mki')}: cannot be read: not a regular file\n",
                      err)
        for name in ("dangling.mki", "zero.MKI"):  # links: -r follows none
            self.assertIn(f"mki: {self.path('in', name)}: is a symbolic link (-r follows none: "
                          "name it to decode the file it points to)\n", err)
        self.assertEqual(err.splitlines()[-1], "mki: 1 converted, 3 failed, 0 skipped")
        for said in (":", " ->"):
            self.assertNotIn(self.path("in", ".mki") + said, err)
        self.assertEqual(sorted(os.listdir(self.path("in"))),
                         [".mki", "dangling.mki", "fifo.mki", "good.mki", "good.png", "zero.MKI"])
        self.assertPngIsModuleDib(self.path("in", "good.png"), source)

    def test_two_inputs_for_one_output(self):
        first = self.copy(samples()[0], "a", "same.mki")
        second = self.copy(samples()[1], "b", "same.mki")
        status, _, err = run("decode", first, second, "-d", self.path("out"))
        self.assertEqual(status, 1)
        self.assertIn(f"mki: {second}: the output {self.path('out', 'same.png')} "
                      f"is already the output of {first}", err)
        self.assertEqual(err.splitlines()[-1], "mki: 1 converted, 1 failed, 0 skipped")
        self.assertPngIsModuleDib(self.path("out", "same.png"), first)

    def test_progress_bar_on_a_terminal(self):
        inputs = [self.copy(s, "in", os.path.basename(s)) for s in samples()]
        inputs.append(self.write(b"junk", "in", "junk.mki"))
        status, text = run_on_terminal("decode", "-d", self.path("out"), *inputs)
        self.assertEqual(status, 1)
        total = len(inputs)
        self.assertIn(f"] {total}/{total}  converted {total - 1}, failed 1, skipped 0", text)
        self.assertIn("\r\x1b[K[", text)
        self.assertIn(f"mki: {inputs[-1]}: not a MAKI v1 picture\n", text)
        self.assertNotIn(" -> ", text)  # no line per file on a terminal
        self.assertTrue(text.endswith(f"mki: {total - 1} converted, 1 failed, 0 skipped\n"),
                        repr(text[-200:]))


class SafeWrites(MkiTest):
    @staticmethod
    def size_limit():
        # As a full disk would: writes past 1000 bytes fail with EFBIG.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))

    def test_failed_write_leaves_nothing(self):
        source = self.copy(samples()[0], "in.mki")
        cases = [
            (["decode", source], "in.png"),
            (["decode", source, "-o", self.path("x.bmp")], "x.bmp"),
            (["decode", "-r", self.path(), "-d", self.path("out")], "out/in.png"),
        ]
        for args, output in cases:
            with self.subTest(args=args):
                status, _, err = run(*args, preexec_fn=self.size_limit)
                self.assertEqual(status, 1)
                self.assertIn("cannot write: File too large", err)
                self.assertFalse(os.path.exists(self.path(output)))
                self.assertEqual(self.leftovers(self.scratch), [])

    def test_failed_write_keeps_the_old_output(self):
        source = self.copy(samples()[0], "in.mki")
        bars(16).save(self.path("bars.png"))
        cases = [  # the command, the output that was there before
            (["decode", "-f", source], "in.png"),
            (["decode", "-f", source, "-o", self.path("in.bmp")], "in.bmp"),
            (["encode", "-f", self.path("bars.png"), "-o", self.path("old.mki")], "old.mki"),
        ]
        for args, output in cases:
            with self.subTest(args=args):
                self.write(b"old " + output.encode(), output)
                status, _, err = run(*args, preexec_fn=self.size_limit)
                self.assertEqual(status, 1)
                self.assertIn(f"mki: {self.path(output)}: cannot write: File too large", err)
                with open(self.path(output), "rb") as f:
                    self.assertEqual(f.read(), b"old " + output.encode())
                self.assertEqual(self.leftovers(self.scratch), [])

    def test_interrupt_stops_cleanly(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                folder = self.path(sig.name)
                os.makedirs(os.path.join(folder, "in"))
                sources = [self.copy(s, sig.name, os.path.basename(s)) for s in samples()]
                for i in range(3000):  # links: thousands of pictures in little space
                    os.link(sources[i % len(sources)],
                            os.path.join(folder, "in", f"{i:04}.mki"))
                out = os.path.join(folder, "out")
                child = subprocess.Popen([MKI, "decode", "-j", "2", "-r",
                                          os.path.join(folder, "in"), "-d", out],
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    if os.path.isdir(out) and any(n.endswith(".png") for n in os.listdir(out)):
                        break
                    time.sleep(0.005)
                child.send_signal(sig)
                err = child.communicate(timeout=120)[1].decode()
                self.assertEqual(child.returncode, 128 + sig, err[-500:])
                self.assertRegex(err, r"mki: interrupted: [0-9]+ converted, 0 failed, "
                                      r"0 skipped, [0-9]+ not done\n$")
                self.assertEqual(self.leftovers(out), [])
                made = os.listdir(out)
                self.assertTrue(0 < len(made) < 3000, len(made))
                for name in made:  # every file there is a whole picture
                    with Image.open(os.path.join(out, name)) as im:
                        im.load()
                        self.assertEqual(im.size, (640, 400))


def sixteen_colours(i):
    return ((i * 37) % 256, (i * 91 + 20) % 256, (255 - i * 13) % 256)


def bars(colours=16):
    """A 640 x 400 RGB picture of `colours` colours in diagonal bands."""
    im = Image.new("RGB", (640, 400))
    im.putdata([sixteen_colours(((x // 16) + (y // 10)) % colours)
                for y in range(400) for x in range(640)])
    return im


def noise_gradient():
    """Thousands of colours: a gradient with a little noise on it."""
    im = Image.new("RGB", (640, 400))
    im.putdata([((x * 255) // 639, (y * 255) // 399, (x * y * 7 + x * 13) % 97 + 80)
                for y in range(400) for x in range(640)])
    return im


class Encode(MkiTest):
    def encode_decode(self, im, *options, save_options=None):
        """Saves the picture as a PNG, encodes it, decodes that; returns the
        decoded PNG path and the MAKI file's path."""
        png = self.path("in.png")
        im.save(png, **(save_options or {}))
        mki = self.path("in.mki")
        for name in ("in.mki", "back.png"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        status, out, err = run("encode", png, *options)
        self.assertEqual((status, out, err), (0, "", ""))
        status, _, err = run("decode", mki, "-o", self.path("back.png"))
        self.assertEqual(status, 0, err)
        return self.path("back.png"), mki

    @unittest.skipUnless(shutil.which("file"), "file(1) is not installed")
    def test_file_reads_the_size_from_the_header(self):
        # file(1) describes a MAKI picture from header bytes 32 to 47; the
        # double-width one is the fixture the writer drew with that bit.
        _, mki = self.encode_decode(bars(16))
        for path, double_width in ((mki, False),
                                   (os.path.join(FIXTURES, "pattern_b.mki"), True)):
            with self.subTest(path=os.path.basename(path)):
                said = subprocess.run(["file", "-b", path], capture_output=True, text=True,
                                      check=True).stdout
                self.assertIn("640x400", said)
                self.assertEqual("2:1 dot aspect" in said, double_width, said)

    def test_round_trip_gives_back_the_picture(self):
        palette_im = Image.new("P", (640, 400))
        palette = [c for i in range(16) for c in sixteen_colours(15 - i)]
        palette_im.putpalette(palette)
        palette_im.putdata([(x // 40 + y // 25) % 16 for y in range(400) for x in range(640)])
        grey = Image.new("L", (640, 400))
        grey.putdata([17 * ((x + y) // 50 % 16) for y in range(400) for x in range(640)])
        two = bars(2)
        cases = [
            ("true colour, 16 colours", bars(16), {}),
            ("true colour, 1 colour", Image.new("RGB", (640, 400), (10, 200, 30)), {}),
            ("palette of 16", palette_im, {}),
            ("palette of 2 at 1 bit", two.convert("P", palette=Image.ADAPTIVE, colors=2),
             {"bits": 1}),
            ("grey, 16 levels", grey, {}),
            ("opaque RGBA", bars(7).convert("RGBA"), {}),
            ("palette of 256 entries, 5 used", bars(5).convert("P", palette=Image.ADAPTIVE,
                                                              colors=256), {}),
        ]
        for name, im, save_options in cases:
            for variant in ("A", "B"):
                with self.subTest(picture=name, variant=variant):
                    back, mki = self.encode_decode(im, "--variant", variant,
                                                   save_options=save_options)
                    with Image.open(back) as decoded:
                        self.assertSamePixels(list(decoded.convert("RGB").getdata()),
                                              list(im.convert("RGB").getdata()))
                    self.assertPngIsModuleDib(back, mki)
                    info = json.loads(run("info", "--json", mki)[1])
                    self.assertEqual(info["variant"], variant)

    def test_the_host_writers_golden_files_are_what_encode_writes(self):
        # tests/fixtures/encode/: every host writer is held to these files.
        folder = os.path.join(FIXTURES, "encode")
        source = os.path.join(folder, "sixteen.png")
        cases = [
            ("sixteen_a.mki", ["--text", "十六色 sixteen"]),
            ("sixteen_b_wide.mki", ["--variant", "B", "--double-width"]),
            ("sixteen_a.mki", ["--variant", "a", "--text", "十六色 sixteen"]),  # either case
            ("sixteen_b_wide.mki", ["--double-width", "--variant", "b"]),
        ]
        for number, (name, options) in enumerate(cases):
            with self.subTest(name=name, options=options):
                out = self.path(f"{number}-{name}")
                status, _, err = run("encode", source, "-o", out, *options)
                self.assertEqual(status, 0, err)
                with open(out, "rb") as got, open(os.path.join(folder, name), "rb") as golden:
                    self.assertEqual(got.read(), golden.read())
        info = json.loads(run("info", "--json", os.path.join(folder, "sixteen_b_wide.mki"))[1])
        self.assertEqual((info["x_density"], info["height"]), (2, 200))

    def test_palette_png_keeps_its_palette_and_indexes(self):
        im = Image.new("P", (640, 400))
        palette = [c for i in range(16) for c in sixteen_colours(i * 5 % 16)]
        im.putpalette(palette)
        indexes = [(x * y) % 16 for y in range(400) for x in range(640)]
        im.putdata(indexes)
        back, _ = self.encode_decode(im)
        with Image.open(back) as decoded:
            self.assertEqual(decoded.getpalette()[:48], palette)
            self.assertSamePixels(list(decoded.getdata()), indexes)

    def test_palette_indexes_up_to_the_palettes_last_entry(self):
        # Five colours: the PNG's palette has five entries, its indexes 4 bits.
        palette = [c for i in range(5) for c in sixteen_colours(i * 3)]
        for last, refused in ((4, False), (5, True)):
            with self.subTest(largest_index=last):
                im = Image.new("P", (640, 400))
                im.putpalette(palette)
                im.putdata([0 if x < 639 or y < 399 else last for y in range(400)
                            for x in range(640)])
                png, mki = self.path("five.png"), self.path("five.mki")
                im.save(png)
                status, _, err = run("encode", "-f", png, "-o", mki)
                if refused:
                    self.assertNotEqual(status, 0)
                    self.assertIn("colour index 5 is past the palette's 5", err)
                    self.assertFalse(os.path.exists(mki))
                else:
                    self.assertEqual(status, 0, err)
                    os.remove(mki)

    def test_decoded_samples_encode_to_the_same_files(self):
        for name, (variant, text) in PHOTOGRAPHS.items():
            with self.subTest(name=name):
                source = os.path.join(SAMPLES, name)
                png = self.path(name + ".png")
                again = self.path(name)
                self.assertEqual(run("decode", source, "-o", png)[0], 0)
                status, _, err = run("encode", png, "-o", again, "--variant", variant,
                                     "--text", text)
                self.assertEqual(status, 0, err)
                with open(source, "rb") as a, open(again, "rb") as b:
                    self.assertEqual(a.read(), b.read())

    def test_transparency_is_laid_over_black(self):
        im = Image.new("RGBA", (640, 400), (200, 100, 50, 255))
        for x in range(320):
            for y in range(400):
                im.putpixel((x, y), (200, 100, 50, 0 if y < 200 else 128))
        # Rounded to the nearest level: 201 * 128 / 255 is 100.9, 3 * 128 / 255 is 1.5.
        for x in range(320, 640):
            for y in range(200, 400):
                im.putpixel((x, y), (201, 3, 255, 128))
        # The same quarters as a palette PNG whose tRNS makes entries 1 to 3
        # see-through: its palette is not the picture's colours.
        paletted = Image.new("P", (640, 400))
        paletted.putpalette([200, 100, 50] * 3 + [201, 3, 255])
        paletted.putdata([(1 if y < 200 else 2) if x < 320 else (0 if y < 200 else 3)
                          for y in range(400) for x in range(640)])
        cases = [("RGBA", im, None),
                 ("palette with tRNS", paletted, {"transparency": bytes([255, 0, 128, 128])})]
        for what, picture, save_options in cases:
            with self.subTest(what):
                back, _ = self.encode_decode(picture, save_options=save_options)
                with Image.open(back) as decoded:
                    rgb = decoded.convert("RGB")
                    self.assertEqual(rgb.getpixel((0, 0)), (0, 0, 0))
                    self.assertEqual(rgb.getpixel((0, 399)), (100, 50, 25))
                    self.assertEqual(rgb.getpixel((639, 0)), (200, 100, 50))
                    self.assertEqual(rgb.getpixel((639, 399)), (101, 2, 128))

    def test_text_and_default_output(self):
        png = self.path("picture.png")
        bars(3).save(png)
        cases = ["", "plain ascii", "12345678901234567890123", "あいうえおかきくけこさ1",
                 "ｶﾀｶﾅ half-width", "back\\slash"]
        for text in cases:
            with self.subTest(text=text):
                status, _, err = run("encode", "-f", png, "--text", text)
                self.assertEqual(status, 0, err)
                info = json.loads(run("info", "--json", self.path("picture.mki"))[1])
                self.assertEqual(bytes.fromhex(info["text_hex"]), text.encode("cp932"))
                self.assertEqual(info["text"], text)
                self.assertEqual(info["variant"], "A")

    def test_quantize_reduces_to_sixteen_colours(self):
        im = noise_gradient()
        self.assertGreater(len(set(im.getdata())), 1000)
        results = {}
        for options in ([], ["--no-dither"]):
            with self.subTest(options=options):
                back, mki = self.encode_decode(im, "--quantize", *options)
                with Image.open(back) as decoded:
                    colours = set(decoded.convert("RGB").getdata())
                    self.assertLessEqual(len(colours), 16)
                    self.assertGreater(len(colours), 8)
                    results[tuple(options)] = list(decoded.getdata())
                    # Close to the picture: mean difference per channel.
                    pairs = zip(decoded.convert("RGB").getdata(), im.getdata())
                    error = sum(abs(a - b) for p, q in pairs for a, b in zip(p, q))
                    self.assertLess(error / (640 * 400 * 3), 24)
                self.assertPngIsModuleDib(back, mki)
        self.assertNotEqual(results[()], results[("--no-dither",)])
        # One colour too many: only it is given up, all sixteen entries used.
        for options in ([], ["--no-dither"]):
            with self.subTest(colours=17, options=options):
                back, _ = self.encode_decode(bars(17), "--quantize", *options)
                with Image.open(back) as decoded:
                    self.assertEqual(len(set(decoded.convert("RGB").getdata())), 16)


class EncodeRefusals(MkiTest):
    def test_pictures_that_cannot_be_maki(self):
        bars(17).save(self.path("seventeen.png"))
        Image.new("RGB", (800, 600)).save(self.path("big.png"))
        Image.new("P", (640, 401)).save(self.path("tall.png"))
        noise_gradient().save(self.path("photo.png"))
        self.write(b"GIF89a" + bytes(100), "fake.png")
        self.write(b"%!PS-Adobe-3.0\n" + bytes(100), "other.png")
        with open(self.path("photo.png"), "rb") as f:
            self.write(f.read()[:5000], "cut.png")
        colours = len(set(noise_gradient().getdata()))
        cases = [
            ("seventeen.png", "the picture has 17 colours; MAKI v1 holds at most 16 "
                              "(--quantize reduces them)"),
            ("photo.png", f"the picture has {colours} colours"),
            ("big.png", "the picture is 800 x 600; MAKI v1 pictures are 640 x 400"),
            ("tall.png", "the picture is 640 x 401"),
            ("fake.png", "the picture has no pixels"),  # a GIF, by its bytes
            ("other.png", "not a picture mki reads (PNG, JPEG, GIF, BMP, WebP or TIFF)"),
            ("cut.png", "not a readable PNG"),
            ("missing.png", "cannot be read: No such file or directory"),
        ]
        for name, message in cases:
            with self.subTest(name=name):
                status, out, err = run("encode", name, cwd=self.scratch)
                self.assertEqual((status, out), (1, ""))
                self.assertTrue(err.startswith(f"mki: {name}: {message}"), err)
                self.assertEqual(err.count("\n"), 1)
                self.assertFalse(os.path.exists(
                    self.path(os.path.splitext(name)[0] + ".mki")))
        # --quantize takes more colours, never another size: --fit does.
        self.assertEqual(run("encode", "--quantize", "seventeen.png", cwd=self.scratch)[0], 0)
        self.assertEqual(run("encode", "--quantize", "big.png", cwd=self.scratch)[0], 1)
        self.assertEqual(run("encode", "--fit", "big.png", cwd=self.scratch)[0], 0)

    def test_texts_that_do_not_fit(self):
        bars(2).save(self.path("in.png"))
        cases = [
            ("123456789012345678901234", "--text: the text takes 24 bytes in Shift_JIS; "
                                         "the header holds 23"),
            ("あいうえおかきくけこさし", "the text takes 24 bytes"),
            ("ab한", "--text: the text cannot be written in Shift_JIS: \"한\" "
                    "(U+D55C, character 3)"),
            ("smile 😀", "U+1F600"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                status, _, err = run("encode", "in.png", "--text", text, cwd=self.scratch)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.path("in.mki")))

    def test_existing_output_is_kept(self):
        bars(2).save(self.path("in.png"))
        self.write(b"precious", "in.mki")
        status, _, err = run("encode", "in.png", cwd=self.scratch)
        self.assertEqual(status, 1)
        self.assertEqual(err, "mki: in.mki: output exists (-f replaces it)\n")
        with open(self.path("in.mki"), "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertEqual(run("encode", "-f", "in.png", cwd=self.scratch)[0], 0)
        self.assertTrue(json.loads(run("info", "--json", self.path("in.mki"))[1])["complete"])

    def test_failed_write_leaves_nothing(self):
        bars(16).save(self.path("in.png"))
        status, _, err = run("encode", self.path("in.png"), preexec_fn=SafeWrites.size_limit)
        self.assertEqual(status, 1)
        self.assertIn("cannot write: File too large", err)
        self.assertEqual(sorted(os.listdir(self.scratch)), ["in.png"])

def png_chunk(kind, data, length=None):
    """A PNG chunk; `length` declares another length than the data's."""
    body = kind + data
    return (struct.pack(">I", len(data) if length is None else length) + body
            + struct.pack(">I", zlib.crc32(body)))


def png_header(width=640, height=400, depth=8, colour_type=3):
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                               0, 0, 0)))


def palette_rows():
    """A 640 x 400 8-bit palette picture of 16 colours: its PLTE and its
    filtered rows (filter byte 0, one index a pixel)."""
    plte = png_chunk(b"PLTE", b"".join(bytes(sixteen_colours(i)) for i in range(16)))
    rows = b"".join(b"\0" + bytes(((x // 16) + (y // 10)) % 16 for x in range(640))
                    for y in range(400))
    return plte, rows


class LimitedEncodes(MkiTest):
    """mki encode within 64 MB of address space, under a hang guard."""

    @staticmethod
    def limits():
        if not SANITIZED:
            resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20))

    def encode(self, data, name):
        return self.encode_with(data, name, [])

    def encode_with(self, data, name, options):
        """Encodes DATA (or the file NAME already written) under the limits."""
        path = self.write(data, name) if data is not None else self.path(name)
        out = self.path(name + ".mki")
        try:
            done = subprocess.run([MKI, "encode", "-f", path, "-o", out, *options],
                                  capture_output=True, stdin=subprocess.DEVNULL,
                                  preexec_fn=self.limits, timeout=60)
        except subprocess.TimeoutExpired:
            self.fail(f"{name}: not judged before the hang guard")
        return done.returncode, done.stderr.decode(), path, out


class HostilePngs(LimitedEncodes):
    """PNGs made to exhaust memory or time: each is judged within 64 MB of
    address space, well before the hang guard, with a message that says why."""

    def test_huge_chunks_are_refused_as_their_length_is_read(self):
        # Chunks that declare 2 GB: each refused by its length, the file's
        # tail never read or kept, whatever the chunk is.
        plte, _ = palette_rows()
        cases = [b"zTXt", b"iCCP", b"tEXt", b"prVt"]
        for kind in cases:
            with self.subTest(chunk=kind):
                data = png_header() + plte + png_chunk(kind, b"x" * 64, length=0x7FFFFFFF)
                status, err, path, out = self.encode(data, kind.decode() + ".png")
                self.assertEqual(status, 1, err)
                self.assertEqual(err, f"mki: {path}: not a readable PNG: {kind.decode()}: "
                                      "chunk data is too large\n")
                self.assertFalse(os.path.exists(out))

    def test_size_is_judged_from_the_header(self):
        # Nothing after the header is looked at: what follows is garbage.
        for width, height in ((100000, 100000), (640, 100000), (0x7FFFFFFF, 1)):
            with self.subTest(size=(width, height)):
                data = png_header(width, height) + b"\xff" * 40
                status, err, path, _ = self.encode(data, f"{width}x{height}.png")
                self.assertEqual(status, 1, err)
                self.assertEqual(err, f"mki: {path}: the picture is {width} x {height}; "
                                      "MAKI v1 pictures are 640 x 400 (--fit or --fill scales it)\n")

    def test_reading_stops_at_the_last_row(self):
        # The compressed rows go on with gigabytes' worth of zeros that
        # libpng would inflate to the end; the picture is whole at its last
        # row, so it is taken from there, the rest unread (here the file is
        # even cut short inside it) and ancillary chunks are skipped unkept.
        plte, rows = palette_rows()
        packer = zlib.compressobj(9)
        stream = packer.compress(rows) + packer.flush(zlib.Z_FULL_FLUSH)
        zeros = packer.compress(bytes(1 << 20)) + packer.flush(zlib.Z_FULL_FLUSH)
        bomb = stream + zeros * 3000  # 3 GB when inflated
        idat = b"".join(png_chunk(b"IDAT", bomb[at:at + 65536])
                        for at in range(0, len(bomb), 65536))
        text = png_chunk(b"tEXt", b"Comment\0" + b"t" * 500000)
        cases = {"cut short": idat[:len(idat) // 2],
                 "whole": idat + png_chunk(b"IEND", b"")}
        for case, tail in cases.items():
            with self.subTest(case=case):
                status, err, path, out = self.encode(png_header() + text + plte + tail,
                                                     "bomb.png")
                self.assertEqual((status, err), (0, ""))
                back = self.path("back.png")
                self.assertEqual(run("decode", "-f", out, "-o", back)[0], 0)
                with Image.open(back) as im:
                    self.assertSamePixels(list(im.convert("RGB").getdata()),
                                          list(bars(16).getdata()))


def golden(name):
    """A committed golden picture: the 640 x 400 palette PNG of a sample."""
    with Image.open(os.path.join(FIXTURES, "golden", name + ".png")) as im:
        im.load()
        return im


def block_means(im, size=(32, 20)):
    return list(im.convert("RGB").resize(size, Image.BOX).getdata())


def largest_block_difference(a, b):
    """The largest channel difference of block averages: scaling filters and
    dithering move single pixels, never a block's colour much."""
    return max(abs(x - y) for p, q in zip(block_means(a), block_means(b)) for x, y in zip(p, q))


class EncodeFormats(MkiTest):
    """Pictures in the formats people have, written by PIL from the golden
    pictures, encoded and decoded back."""

    def encode(self, name, *options):
        out = self.path(name + ".mki")
        status, stdout, err = run("encode", "-f", self.path(name), "-o", out, *options)
        self.assertEqual(stdout, "")
        return status, err, out

    def decoded(self, mki):
        back = self.path("back.png")
        status, _, err = run("decode", "-f", mki, "-o", back)
        self.assertEqual(status, 0, err)
        with Image.open(back) as im:
            return im.convert("RGB")

    def test_every_format_gives_back_the_picture(self):
        # 16 colours at 640 x 400, as a palette picture and in true colour,
        # in every format that keeps them exactly.
        palette = golden("coffee")
        rgb = palette.convert("RGB")
        # The second half of a GIF's colour table spells a picture's
        # descriptor, as a reader that took the table for half its length
        # would see it: then the real picture is a second one.
        spelt = palette.copy()
        spelt.putpalette(palette.getpalette()[:24] + [0x2C, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0]
                         + [200, 100, 50, 100, 200, 50, 50, 100, 200, 250, 250, 250])
        cases = [
            ("palette.bmp", palette, {}),
            ("rgb.bmp", rgb, {}),
            ("palette.gif", palette, {}),
            ("descriptor_in_colours.gif", spelt, {}),
            ("palette.tif", palette, {}),
            ("rgb_lzw.tif", rgb, {"compression": "tiff_lzw"}),
            ("lossless.webp", rgb, {"lossless": True}),
            ("rgba.webp", rgb.convert("RGBA"), {"lossless": True}),
        ]
        for name, im, options in cases:
            with self.subTest(name=name):
                im.save(self.path(name), **options)
                status, err, mki = self.encode(name)
                self.assertEqual((status, err), (0, ""))
                self.assertSamePixels(list(self.decoded(mki).getdata()),
                                      list(im.convert("RGB").getdata()))

    def test_tiff_in_either_byte_order(self):
        # Made here: PIL writes TIFFs in Intel's byte order only.
        grey = Image.new("L", (640, 400))
        grey.putdata([17 * ((x // 40 + y // 25) % 16) for y in range(400) for x in range(640)])
        for order, name in (("<", "intel.tif"), (">", "motorola.tif")):
            with self.subTest(name=name):
                self.write(tiff_header(640, 400, order) + grey.tobytes(), name)
                status, err, mki = self.encode(name)
                self.assertEqual((status, err), (0, ""))
                self.assertSamePixels(list(self.decoded(mki).getdata()),
                                      list(grey.convert("RGB").getdata()))

    def test_photographs_need_quantize(self):
        # A JPEG has the colours of its compression: refused as any picture
        # of more than 16, taken with --quantize, close to the picture.
        rgb = golden("chelsea_cat").convert("RGB")
        rgb.save(self.path("cat.jpg"), quality=95)
        status, err, mki = self.encode("cat.jpg")
        self.assertEqual(status, 1)
        self.assertRegex(err, r"^mki: .*cat.jpg: the picture has \d+ colours; MAKI v1 holds at "
                              r"most 16 \(--quantize reduces them\)\n$")
        self.assertFalse(os.path.exists(mki))
        status, err, mki = self.encode("cat.jpg", "--quantize")
        self.assertEqual((status, err), (0, ""))
        self.assertLessEqual(largest_block_difference(self.decoded(mki), rgb), 24)

    def test_fit_and_fill(self):
        picture = golden("coffee")
        rgb = picture.convert("RGB")
        small = picture.resize((320, 200), Image.NEAREST)
        wide = Image.new("RGB", (1280, 400))
        wide.paste(rgb, (0, 0))
        wide.paste(rgb.transpose(Image.FLIP_LEFT_RIGHT), (640, 0))
        fitted_wide = Image.new("RGB", (640, 400))
        fitted_wide.paste(wide.resize((640, 200), Image.BOX), (0, 100))
        # Fifteen colours and no black, so the bands at the sides make sixteen.
        tall = bars(15).crop((0, 0, 320, 400))
        fitted_tall = Image.new("RGB", (640, 400))
        fitted_tall.paste(tall, (160, 0))
        cases = [  # file, options, what comes out, exactly or close
            # A whole factor repeats pixels: its 16 colours stay, no --quantize.
            ("small.bmp", small, ["--fit"], small.convert("RGB").resize((640, 400), Image.NEAREST),
             True),
            ("small.gif", small, ["--fill"], small.convert("RGB").resize((640, 400), Image.NEAREST),
             True),
            # Filling at scale 1: the middle, cut out.
            ("wide.png", wide, ["--fill"], wide.crop((320, 0, 960, 400)), True),
            # Fitting at scale 1: black at the left and the right, half each.
            ("tall.png", tall, ["--fit"], fitted_tall, True),
            # Fitting at a half: black above and below, the colours mixed.
            ("wide.tif", wide, ["--fit", "--quantize"], fitted_wide, False),
            # A photograph in 16:10 of three times the size, as a camera's.
            ("big.jpg", rgb.resize((1920, 1200), Image.LANCZOS), ["--fill", "--quantize"], rgb,
             False),
        ]
        for name, im, options, wanted, exact in cases:
            with self.subTest(name=name, options=options):
                im.save(self.path(name), **({"quality": 95} if name.endswith(".jpg") else {}))
                status, err, mki = self.encode(name, *options)
                self.assertEqual((status, err), (0, ""))
                got = self.decoded(mki)
                if exact:
                    self.assertSamePixels(list(got.getdata()), list(wanted.getdata()))
                else:
                    self.assertLessEqual(largest_block_difference(got, wanted), 24)
                if name == "wide.tif":
                    self.assertEqual(set(got.crop((0, 0, 640, 99)).getdata()), {(0, 0, 0)})
                    self.assertEqual(set(got.crop((0, 301, 640, 400)).getdata()), {(0, 0, 0)})

    def test_refusals(self):
        rgb = golden("coffee").convert("RGB")
        rgb.resize((1920, 1080)).save(self.path("photo.jpg"))
        frames = [golden("coffee"), golden("flat")]
        frames[0].save(self.path("moving.gif"), save_all=True, append_images=frames[1:],
                       duration=100)
        # A camera's orientation tag turns a 400 x 640 JPEG upright to 640 x 400.
        exif = Image.Exif()
        exif[0x0112] = 6  # the picture is stored turned a quarter left
        rgb.transpose(Image.ROTATE_90).save(self.path("turned.jpg"), exif=exif, quality=95)
        cases = [
            ("photo.jpg", [], 1, "the picture is 1920 x 1080; MAKI v1 pictures are 640 x 400 "
                                 "(--fit or --fill scales it)"),
            ("moving.gif", [], 1, "is an animation; MAKI v1 holds one still picture"),
            ("moving.gif", ["--fit"], 1, "is an animation; MAKI v1 holds one still picture"),
            ("turned.jpg", ["--quantize"], 0, None),
        ]
        for name, options, wanted, message in cases:
            with self.subTest(name=name, options=options):
                status, err, mki = self.encode(name, *options)
                self.assertEqual(status, wanted, err)
                if message is not None:
                    self.assertEqual(err, f"mki: {self.path(name)}: {message}\n")
                    self.assertFalse(os.path.exists(mki))
                else:
                    self.assertLessEqual(largest_block_difference(self.decoded(mki), rgb), 24)

    def test_no_clobber_keeps_the_output(self):
        golden("flat").save(self.path("in.bmp"))
        self.write(b"mine", "in.mki")
        self.assertEqual(run("encode", "-n", self.path("in.bmp")), (0, "", ""))
        with open(self.path("in.mki"), "rb") as f:
            self.assertEqual(f.read(), b"mine")


def tiff_header(width, height, order="<"):
    """A TIFF of one 8-bit grey strip, of any declared size, little-endian
    or (order ">") big-endian; the strip follows the header."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 4, 8 + 2 + 12 * 8 + 4), (278, 4, height), (279, 4, width * height)]
    ifd = struct.pack(order + "H", len(entries)) + b"".join(
        struct.pack(order + "HHI", tag, kind, 1)
        + (struct.pack(order + "HH", value, 0) if kind == 3
           else struct.pack(order + "I", value & 0xFFFFFFFF))
        for tag, kind, value in entries) + struct.pack(order + "I", 0)
    return (b"II*\0" if order == "<" else b"MM\0*") + struct.pack(order + "I", 8) + ifd


class HostileInputs(LimitedEncodes):
    """Files of every format mki encode reads, made to exhaust its memory or
    time: each refused within 64 MB of address space, with a message that
    says why."""

    def made_by_pil(self, name, **options):
        golden("flat").convert("RGB").resize((16, 16)).save(self.path(name), **options)
        with open(self.path(name), "rb") as f:
            return bytearray(f.read())

    def test_sizes_are_judged_before_the_pixels(self):
        jpeg = self.made_by_pil("small.jpg")
        sof = jpeg.index(b"\xff\xc0")
        jpeg[sof + 5:sof + 9] = struct.pack(">HH", 65500, 65500)
        gif = self.made_by_pil("small.gif")
        gif[6:10] = struct.pack("<HH", 65535, 65535)  # the screen
        frame = self.made_by_pil("frame.gif")
        descriptor = frame.index(b"\x2c", 13)
        frame[descriptor + 5:descriptor + 9] = struct.pack("<HH", 65535, 65535)  # one picture
        bmp = self.made_by_pil("small.bmp")
        bmp[18:26] = struct.pack("<ii", 100000, 100000)
        webp = self.made_by_pil("small.webp", lossless=True)
        vp8l = webp.index(b"VP8L") + 8
        bits = struct.unpack("<I", webp[vp8l + 1:vp8l + 5])[0]
        webp[vp8l + 1:vp8l + 5] = struct.pack("<I", bits | 0x0FFFFFFF)  # 16384 x 16384
        cases = [  # name, bytes, declared size (as the loader reads it)
            ("huge.jpg", jpeg + bytes(100000), (65500, 65500)),
            ("huge.gif", gif, (65535, 65535)),
            ("huge.bmp", bmp, (100000, 100000)),
            ("huge.webp", webp, (16384, 16384)),
            ("huge.tif", tiff_header(5000, 5000) + bytes(1000), (5000, 5000)),
        ]
        for name, data, (width, height) in cases:
            for options in ([], ["--fit"]):
                with self.subTest(name=name, options=options):
                    status, err, path, out = self.encode_with(bytes(data), name, options)
                    self.assertEqual(status, 1, err)
                    self.assertEqual(err, f"mki: {path}: the picture is {width} x {height}"
                                     + ("; MAKI v1 pictures are 640 x 400 (--fit or --fill scales it)\n"
                                        if not options else
                                        f", more than the {1 << 22} pixels mki reads\n"))
                    self.assertFalse(os.path.exists(out))
        # A GIF's frame of its own size, larger than its screen.
        status, err, path, _ = self.encode_with(bytes(frame), "frame.gif", ["--fit"])
        self.assertEqual((status, err), (1, f"mki: {path}: not a readable GIF: a frame of more "
                                            f"than the {1 << 22} pixels mki reads\n"))

    def test_bmp_colour_table_of_at_most_256_entries(self):
        # A palette of 256 entries, 16 of them used, is an 8-bit BMP's
        # largest: read; one entry more is refused before anything is read.
        im = golden("flat")
        im.putpalette(im.getpalette()[:48] + [0] * (768 - 48))
        im.save(self.path("full.bmp"))
        with open(self.path("full.bmp"), "rb") as f:
            bmp = bytearray(f.read())
        self.assertEqual(struct.unpack("<I", bmp[46:50])[0], 256)
        status, err, _, out = self.encode_with(bytes(bmp), "full.bmp", [])
        self.assertEqual((status, err), (0, ""))
        back = self.path("back.png")
        self.assertEqual(run("decode", "-f", out, "-o", back)[0], 0)
        with Image.open(back) as decoded:
            self.assertSamePixels(list(decoded.convert("RGB").getdata()),
                                  list(golden("flat").convert("RGB").getdata()))
        bmp[46:50] = struct.pack("<I", 257)
        status, err, path, out = self.encode_with(bytes(bmp), "over.bmp", [])
        self.assertEqual((status, err),
                         (1, f"mki: {path}: not a readable BMP: a colour table of 257 entries\n"))
        self.assertFalse(os.path.exists(out))

    def test_long_and_busy_files(self):
        # Lengths and counts with no pixels to show for them: a TIFF whose
        # strip lies 1 GB on (a sparse file), 200,000 empty chunks before a
        # PNG's pixels, a GIF of 100,000 one-pixel frames, one of two frames
        # and 1 GB after them.
        tiff = tiff_header(640, 400)
        chunks = png_header(colour_type=2) + png_chunk(b"prVt", b"") * 200000
        frame = b"\x21\xf9\x04\x00\x01\x00\x00\x00" + b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) \
            + b"\x00\x02\x02\x44\x01\x00"
        screen = b"GIF89a" + struct.pack("<HH", 640, 400) + b"\x80\x00\x00" + bytes(6)
        cases = [
            ("long.tif", tiff, 1 << 30, "the file is longer than the 16 MiB mki reads of a TIFF"),
            ("chunks.png", chunks, None, "not a readable PNG: more than 100000 chunks"),
            ("frames.gif", screen + frame * 100000 + b"\x3b", None,
             "is an animation; MAKI v1 holds one still picture"),
            # Refused as its second picture begins, not after reading what follows.
            ("two_frames.gif", screen + frame * 2 + b"\x3b", 1 << 30,
             "is an animation; MAKI v1 holds one still picture"),
        ]
        for name, data, length, message in cases:
            with self.subTest(name=name):
                path = self.write(data, name)
                if length:
                    os.truncate(path, length)
                status, err, _, out = self.encode_with(None, name, ["--fit"])
                self.assertEqual((status, err), (1, f"mki: {path}: {message}\n"))
                self.assertFalse(os.path.exists(out))


def run_with_terminal_output(*args):
    """Runs mki with its standard output on a pseudo-terminal; returns (exit
    status, what reached the terminal, stderr text)."""
    leader, follower = pty.openpty()
    try:
        done = subprocess.run([MKI, *args], stdin=subprocess.DEVNULL, stdout=follower,
                              stderr=subprocess.PIPE, timeout=60)
        os.set_blocking(leader, False)
        try:
            shown = os.read(leader, 65536)
        except OSError:
            shown = b""
    finally:
        os.close(follower)
        os.close(leader)
    return done.returncode, shown, done.stderr.decode()


class Targets(MkiTest):
    """What stands where an output goes: only a regular file is replaced."""

    def make_special(self, kind, path):
        """Puts a `kind` at path; returns a check that it is still there, as it was."""
        if kind == "FIFO":
            os.mkfifo(path)
            return lambda: stat.S_ISFIFO(os.lstat(path).st_mode)
        if kind == "device":  # the same device as /dev/null
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            return lambda: stat.S_ISCHR(os.lstat(path).st_mode)
        if kind == "socket":
            server = socket.socket(socket.AF_UNIX)
            server.bind(path)
            self.addCleanup(server.close)
            return lambda: stat.S_ISSOCK(os.lstat(path).st_mode)
        victim = self.write(b"precious", "victim-" + os.path.basename(path))
        if kind == "link to a file":
            os.symlink(victim, path)
        else:  # a dangling link
            os.symlink(self.path("nowhere", "at-all"), path)
        return lambda: (os.path.islink(path) and open(victim, "rb").read() == b"precious"
                        and not os.path.exists(self.path("nowhere")))

    def test_only_regular_files_are_replaced(self):
        kinds = ["FIFO", "socket", "link to a file", "dangling link"]
        if os.geteuid() == 0:
            kinds.append("device")
        bars(16).save(self.path("in.png"))
        source = self.copy(samples()[0], "in.mki")
        modes = [  # the command, the output it writes
            (["decode", source, "-o", self.path("given.png")], "given.png"),
            (["decode", source], "in.png"),
            (["decode", source, "-d", self.path()], "in.png"),
            (["decode", "-r", self.path()], "in.png"),
            (["encode", self.path("in.png"), "-o", self.path("given.mki")], "given.mki"),
        ]
        for kind in kinds:
            for args, output in modes:
                for force in ([], ["-f"]):
                    with self.subTest(kind=kind, args=args[:2], force=force):
                        target = self.path(output)
                        if os.path.lexists(target):
                            os.remove(target)
                        still_there = self.make_special(kind, target)
                        try:
                            done = subprocess.run([MKI, args[0], *force, *args[1:]], capture_output=True,
                                                  stdin=subprocess.DEVNULL, timeout=30)
                        except subprocess.TimeoutExpired:
                            self.fail("waited on the target")
                        err = done.stderr.decode()
                        self.assertEqual(done.returncode, 1, err)
                        refusal = ("is a symbolic link; mki replaces only regular files"
                                   if "link" in kind else
                                   "is not a regular file; mki replaces only regular files "
                                   "(-o - writes to standard output)")
                        self.assertIn(f"mki: {target}: {refusal}\n", err)
                        self.assertTrue(still_there(), kind)
                        self.assertEqual(self.leftovers(self.scratch), [])

    def test_standard_output(self):
        source = samples()[0]
        bars(16).save(self.path("in.png"))
        cases = [  # the command, the same output as a file
            (["decode", source], ["decode", source, "-o", self.path("file.png")]),
            (["decode", "-t", "bmp", source], ["decode", source, "-o", self.path("file.bmp")]),
            (["decode", "--size", "100", source],
             ["decode", "--size", "100", source, "-o", self.path("file.png")]),
            (["encode", self.path("in.png")], ["encode", self.path("in.png"), "-o",
                                                self.path("file.mki")]),
        ]
        for args, as_file in cases:
            with self.subTest(args=args):
                for stale in glob.glob(self.path("file.*")):
                    os.remove(stale)
                done = subprocess.run([MKI, *args, "-o", "-"], capture_output=True,
                                      stdin=subprocess.DEVNULL, timeout=60)
                self.assertEqual((done.returncode, done.stderr), (0, b""))
                self.assertEqual(run(*as_file)[0], 0)
                with open(glob.glob(self.path("file.*"))[0], "rb") as f:
                    self.assertEqual(done.stdout, f.read())
                # Never onto a terminal, and nothing is left anywhere else.
                before = sorted(os.listdir(self.scratch))
                status, shown, err = run_with_terminal_output(*args, "-o", "-")
                self.assertEqual((status, shown), (1, b""))
                self.assertEqual(err, "mki: standard output is a terminal; redirect it to a "
                                      "file or a pipe for -o -\n")
                self.assertEqual(sorted(os.listdir(self.scratch)), before)
        # A file named "-" is still a file to -o ./-
        self.assertEqual(run("decode", source, "-o", "./-", cwd=self.scratch)[0], 0)
        self.assertPngIsModuleDib(self.path("-"), source)

    def test_output_naming_a_folder(self):
        os.makedirs(self.path("out"))
        bars(16).save(self.path("in.png"))
        source = samples()[0]
        cases = [
            (["decode", source, "-o", "out/"], "out/: is a directory"),
            (["decode", source, "-o", "out"], "out: is a directory"),
            (["decode", source, "-o", "missing/"], "missing/: names a folder, not a file"),
            (["encode", "in.png", "-o", "out/"], "out/: is a directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, _, err = run(*args, cwd=self.scratch)
                self.assertEqual(status, 1)
                self.assertTrue(err.startswith(f"mki: {message}"), err)
                self.assertEqual(os.listdir(self.path("out")), [])

    def test_names_after_double_dash_are_files(self):
        # As the thumbnailer entry runs it: -- before the input, whose name
        # may look like an option.
        for name in ("-h", "--size=1.mki", "-"):
            with self.subTest(name=name):
                self.copy(samples()[0], name)
                out = self.path("thumb.png")
                status, out_text, err = run("decode", "--size", "64", "-f", "-o", out, "--",
                                            name, cwd=self.scratch)
                self.assertEqual((status, out_text, err), (0, "", ""))
                with Image.open(out) as im:
                    self.assertEqual(im.size, (64, 40))


def without_file_permission_override():
    """For a child run as root: drops the capabilities that let root read
    any file, so permissions apply to it as to anyone (no-op for others)."""
    if os.geteuid() == 0:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        for capability in (1, 2):  # CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH
            if libc.prctl(24, capability, 0, 0, 0) != 0:  # PR_CAPBSET_DROP
                raise OSError(ctypes.get_errno(), "cannot drop a capability")


def can_drop_permission_override():
    try:
        subprocess.run(["true"], preexec_fn=without_file_permission_override, check=True)
        return True
    except (OSError, subprocess.SubprocessError):
        return False


class Hostile(MkiTest):
    """Inputs and conditions a careless or hostile user brings."""

    def test_input_rewritten_during_decodes(self):
        # Another program truncates and rewrites the file while it is read:
        # each decode gives a picture or an error, the batch its summary.
        with open(samples()[0], "rb") as f:
            whole = f.read()
        victim = self.write(whole, "in", "victim.mki")
        for i in range(400):
            os.link(victim, self.path("in", f"{i:03}.mki"))
        stop = time.monotonic() + 60
        child = subprocess.Popen([MKI, "decode", "-f", "-r", self.path("in"),
                                  "-d", self.path("out")], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        cut = 0
        with open(victim, "r+b") as f:
            while child.poll() is None and time.monotonic() < stop:
                f.truncate(cut % 1200)
                f.seek(0)
                f.write(whole)
                f.flush()
                cut += 97
        err = child.communicate(timeout=60)[1].decode()
        self.assertIn(child.returncode, (0, 1), err[-500:])
        # Each file met the bytes of some moment: cut to nothing, cut short,
        # or whole. The summary closes the batch.
        lines = err.splitlines()
        self.assertRegex(lines[-1], r"^mki: [0-9]+ converted, [0-9]+ failed, 0 skipped$")
        for line in lines[:-1]:
            self.assertRegex(line, r"(: truncated|: not a MAKI v1 picture| -> )")

    def test_fifo_swapped_in_never_blocks(self):
        # A FIFO renamed over the file at the very moment mki opens it
        # (SWAP_ON_OPEN, preloaded): refused, never waited on.
        cases = [(["info", "swap.mki"], "swap.mki"),
                 (["decode", "swap.mki", "-o", "out.png"], "swap.mki"),
                 (["encode", "swap.mki", "-o", "out.mki"], "swap.mki")]
        for args, name in cases:
            with self.subTest(args=args):
                for stale in (name, "fifo"):
                    if os.path.lexists(self.path(stale)):
                        os.remove(self.path(stale))
                self.copy(samples()[0], name)
                os.mkfifo(self.path("fifo"))
                env = dict(os.environ, LD_PRELOAD=os.environ["SWAP_ON_OPEN"],
                           MKI_SWAP_PATH=name, MKI_SWAP_WITH="fifo",
                           ASAN_OPTIONS="verify_asan_link_order=0")
                try:
                    done = subprocess.run([MKI, *args], cwd=self.scratch, env=env,
                                          stdin=subprocess.DEVNULL, capture_output=True,
                                          timeout=20)
                except subprocess.TimeoutExpired:
                    self.fail(f"mki {args[0]} blocked on a FIFO")
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode(),
                                 f"mki: {name}: cannot be read: not a regular file\n")
                self.assertFalse(os.path.lexists(self.path("fifo")))  # it was swapped in

    def test_terminate_ends_promptly_when_a_call_blocks(self):
        # Nobody reads stderr: once the pipe is full, every report blocks.
        # SIGTERM must still end mki, without temporaries left behind.
        source = self.copy(samples()[0], "one.mki")
        os.makedirs(self.path("in"))
        for i in range(3000):
            os.link(source, self.path("in", f"{'long-name-' * 8}{i:04}.mki"))
        child = subprocess.Popen([MKI, "decode", "-j", "2", "-r", self.path("in"),
                                  "-d", self.path("out")], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 60
            made = 0
            while time.monotonic() < deadline:  # until the writes stop
                time.sleep(0.3)
                now = len(os.listdir(self.path("out"))) if os.path.isdir(self.path("out")) else 0
                if now and now == made:
                    break
                made = now
            self.assertLess(made, 3000)
            child.send_signal(signal.SIGTERM)
            started = time.monotonic()
            child.wait(timeout=15)
            self.assertLess(time.monotonic() - started, 10)
            self.assertEqual(child.returncode, 128 + signal.SIGTERM)
        finally:
            if child.poll() is None:
                child.kill()
            child.communicate()
        self.assertEqual(self.leftovers(self.scratch), [])

    def test_forced_end_waits_on_nothing(self):
        # What a stop may meet: a standard error that nobody reads, already
        # full (every report blocks, the last "interrupted" too), or a rename
        # that never returns, as on a file system that stopped answering,
        # with the lock on the temporaries held across it. One signal ends
        # mki after the grace, two at once; the hang guard is generous.
        source = self.copy(samples()[0], "one.mki")
        os.makedirs(self.path("in"))
        for i in range(300):
            os.link(source, self.path("in", f"{i:03}.mki"))
        self.write(b"old", "old.png")
        mark = self.path("renaming")
        cases = {
            "full stderr": (["decode", "-j", "2", "-r", self.path("in"), "-d", self.path("out")],
                            {}, lambda: glob.glob(self.path("out", "*.png"))),
            "hung rename": (["decode", "-f", source, "-o", self.path("old.png")],
                            {"LD_PRELOAD": os.environ["HANG_ON_RENAME"], "MKI_HANG_MARK": mark,
                             "ASAN_OPTIONS": "verify_asan_link_order=0"},
                            lambda: os.path.exists(mark)),
        }
        for case, (args, extra, started) in cases.items():
            for signals in ((signal.SIGINT,), (signal.SIGTERM, signal.SIGTERM)):
                with self.subTest(case=case, signals=signals):
                    shutil.rmtree(self.path("out"), ignore_errors=True)
                    if os.path.exists(mark):
                        os.remove(mark)
                    reader, writer = os.pipe()
                    os.set_blocking(writer, False)
                    try:
                        while os.write(writer, b"x" * 4096):
                            pass
                    except BlockingIOError:
                        pass
                    os.set_blocking(writer, True)
                    child = subprocess.Popen([MKI, *args], stdin=subprocess.DEVNULL,
                                             stdout=subprocess.DEVNULL, stderr=writer,
                                             env=dict(os.environ, **extra))
                    os.close(writer)
                    try:
                        deadline = time.monotonic() + 60
                        while not started() and time.monotonic() < deadline:
                            time.sleep(0.01)
                        self.assertTrue(started())
                        for sig in signals:
                            child.send_signal(sig)
                        try:
                            child.wait(timeout=30)
                        except subprocess.TimeoutExpired:
                            self.fail("the forced end waited")
                        self.assertEqual(child.returncode, 128 + signals[0])
                    finally:
                        if child.poll() is None:
                            child.kill()
                            child.wait()
                        os.close(reader)
                    self.assertEqual(self.leftovers(self.path("out")), [])
        with open(self.path("old.png"), "rb") as f:
            self.assertEqual(f.read(), b"old")

    def test_huge_input_to_encode(self):
        # A sparse 3 GB file under a 1 GB address-space limit: told apart by
        # its first bytes (not a PNG) or by its header (a PNG of the wrong
        # size, a huge tail after it) without being read whole.
        bars(16).save(self.path("small.png"))
        Image.new("RGB", (800, 600)).save(self.path("big.png"))
        with open(self.path("small.png"), "rb") as f:
            small = f.read()
        with open(self.path("big.png"), "rb") as f:
            big = f.read()
        cases = [
            (b"%!PS-Adobe", "not a picture mki reads (PNG, JPEG, GIF, BMP, WebP or TIFF)", 1),
            (big, "the picture is 800 x 600", 1),
            (small, None, 0),  # the picture, and 3 GB that are never read
        ]

        def limits():
            if not SANITIZED:
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        for start, message, wanted in cases:
            with self.subTest(start=start[:6]):
                path = self.write(start, "huge.png")
                os.truncate(path, 3 << 30)
                out = self.path("huge.mki")
                if os.path.exists(out):
                    os.remove(out)
                began = time.monotonic()
                status, _, err = run("encode", path, "-o", out, preexec_fn=limits)
                self.assertEqual(status, wanted, err)
                if message:
                    self.assertEqual(err, f"mki: {path}: {message}"
                                     + ("; MAKI v1 pictures are 640 x 400 (--fit or --fill scales it)\n"
                                        if "x 600" in message else "\n"))
                self.assertLess(time.monotonic() - began, 20)

    def test_file_size_limit_is_an_error_per_file(self):
        # SIGXFSZ left at its default, which would kill mki: each file
        # fails, the batch says so, nothing is left behind.
        files = [self.copy(s, "in", os.path.basename(s)) for s in samples()[:3]]
        status, _, err = run("decode", "-d", self.path("out"), *files,
                             preexec_fn=lambda: resource.setrlimit(
                                 resource.RLIMIT_FSIZE, (1000, 1000)))
        self.assertEqual(status, 1, err)
        self.assertEqual(err.count("cannot write: File too large"), 3)
        self.assertEqual(err.splitlines()[-1], "mki: 0 converted, 3 failed, 0 skipped")
        self.assertEqual(self.leftovers(self.scratch), [])

    def test_links_inside_out_are_not_followed(self):
        source = samples()[0]
        for sub in ("sub", "a/b"):
            self.copy(source, "in", sub, "x.mki")
        self.copy(source, "in", "top.mki")
        os.makedirs(self.path("victim"))
        os.makedirs(self.path("out", "a"))
        os.symlink("../victim", self.path("out", "sub"))
        os.symlink("../../victim", self.path("out", "a", "b"))
        with open(self.path("victim", "x.png"), "wb") as f:
            f.write(b"precious")
        for force in ([], ["-f"]):
            with self.subTest(force=force):
                status, _, err = run("decode", *force, "-r", self.path("in"),
                                     "-d", self.path("out"))
                self.assertEqual(status, 1)
                out = self.path("out")
                self.assertIn(f"mki: {out}/sub/x.png: {out}/sub is a symbolic link "
                              f"(outputs stay inside {out})", err)
                self.assertIn(f"mki: {out}/a/b/x.png: {out}/a/b is a symbolic link", err)
                self.assertIn("1 failed" if False else "2 failed", err.splitlines()[-1])
                self.assertEqual(os.listdir(self.path("victim")), ["x.png"])
                with open(self.path("victim", "x.png"), "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assertPngIsModuleDib(self.path("out", "top.png"), source)

    def test_longest_names_and_no_leftovers_after_kill(self):
        source = self.copy(samples()[0], "in", "x" * 251 + ".mki")
        status, _, err = run("decode", source)
        self.assertEqual(status, 0, err)
        self.assertPngIsModuleDib(self.path("in", "x" * 251 + ".png"), source)
        status, _, err = run("decode", "-f", source)
        self.assertEqual(status, 0, err)
        # SIGKILL at any moment: no temporary file is left, as the file is
        # unnamed until it is whole. Two SIGINTs in quick succession: none
        # either, also with -f, where the file is linked under a hidden name
        # and renamed over, since that name and its registration for
        # removal are one step. (A SIGKILL between those two calls is the
        # one way left to leave a hidden name behind.)
        for i in range(300):
            os.link(source, self.path("in", f"{i:03}.mki"))

        def twice(child):
            child.send_signal(signal.SIGINT)
            child.send_signal(signal.SIGINT)
        for end, force in ((lambda child: child.kill(), []), (twice, []), (twice, ["-f"])):
            for delay in (0.05, 0.15, 0.3):
                with self.subTest(end=end, delay=delay, force=force):
                    out = self.path("out")
                    child = subprocess.Popen(
                        [MKI, "decode", "-q", *force, "-r", self.path("in"), "-d", out],
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
                    time.sleep(delay)
                    end(child)
                    try:
                        child.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        child.kill()
                        child.wait()
                        self.fail("mki did not end within 60 s of the signal")
                    self.assertEqual(self.leftovers(self.scratch), [])

    @unittest.skipUnless(can_drop_permission_override(), "cannot make a folder unreadable")
    def test_unreadable_folders_and_files_are_named(self):
        for name in "abcdef":
            self.copy(samples()[0], "in", name, "p.mki")
        self.copy(samples()[0], "in", "c", "deeper", "q.mki")
        os.chmod(self.path("in", "c"), 0)
        os.chmod(self.path("in", "e"), 0o300)  # enterable, not listable
        locked = self.copy(samples()[0], "locked.mki")
        os.chmod(locked, 0)
        try:
            status, _, err = run("decode", "-r", self.path("in"), "-d", self.path("out"),
                                 preexec_fn=without_file_permission_override)
            status_file, _, err_file = run("decode", locked, "-o", self.path("l.png"),
                                           preexec_fn=without_file_permission_override)
            status_encode, _, err_encode = run("encode", locked, "-o", self.path("l.mki"),
                                               preexec_fn=without_file_permission_override)
        finally:
            os.chmod(self.path("in", "c"), 0o700)
            os.chmod(self.path("in", "e"), 0o700)
        self.assertEqual(status, 1)
        lines = err.splitlines()
        self.assertIn(f"mki: {self.path('in', 'c')}: cannot be read: Permission denied", lines)
        self.assertIn(f"mki: {self.path('in', 'e')}: cannot be read: Permission denied", lines)
        self.assertEqual(lines[-1], "mki: 4 converted, 2 failed, 0 skipped")
        self.assertEqual(sorted(os.listdir(self.path("out"))), list("abdf"))
        self.assertEqual((status_file, err_file),
                         (1, f"mki: {locked}: cannot be read: Permission denied\n"))
        self.assertEqual((status_encode, err_encode),
                         (1, f"mki: {locked}: cannot be read: Permission denied\n"))

    def test_errors_say_why(self):
        bars(2).save(self.path("in.png"))
        os.mkdir(self.path("folder.mki"))
        source = self.copy(samples()[0], "in.mki")
        cases = [
            (["encode", "in.png", "-o", "folder.mki"],
             "mki: folder.mki: is a directory (-o names the file to write)\n"),
            (["encode", "-f", "in.png", "-o", "folder.mki"],
             "mki: folder.mki: is a directory (-o names the file to write)\n"),
            (["decode", "-f", "in.mki", "-o", "folder.mki"], "mki: folder.mki: is a directory\n"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, _, err = run(*args, cwd=self.scratch)
                self.assertEqual((status, err), (1, message))
                self.assertEqual(os.listdir(self.path("folder.mki")), [])

        # Too many open files: said so, with what to do about it. Standard
        # input, output and error and the output folder leave no descriptor
        # under a limit of 4 for the input. (Not under the sanitizers, whose
        # own checks need descriptors to read the process's maps.)
        if SANITIZED:
            return
        files = [self.copy(source, "many", f"{i:02}.mki") for i in range(3)]
        status, _, err = run("decode", "-j", "1", "-d", self.path("out"), *files,
                             preexec_fn=lambda: resource.setrlimit(
                                 resource.RLIMIT_NOFILE, (4, 4)))
        self.assertEqual(status, 1)
        self.assertEqual(err.count("cannot be read: Too many open files "
                                   "(raise 'ulimit -n' or use fewer -j)"), 3, err)
        self.assertEqual(self.leftovers(self.scratch), [])

    def test_standard_output_that_cannot_be_written(self):
        cases = [["--help"], ["--version"], ["info", "--help"], ["decode", "--help"],
                 ["encode", "--help"], ["info", *samples()], ["info", "--json", *samples()]]
        for args in cases:
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([MKI, *args], stdin=subprocess.DEVNULL, stdout=full,
                                          stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stderr.decode().splitlines()[-1],
                                 "mki: cannot write to standard output: No space left on device")

    def test_names_are_printed_harmless(self):
        with open(samples()[0], "rb") as f:
            whole = f.read()
        folder = self.scratch.encode()
        evil = os.path.join(folder, b"\x1b]0;owned\x07\x1b[2J.mki")
        sjis = os.path.join(folder, b"\x83\x65\x83\x58\x83\x67.mki")  # "テスト" in Shift_JIS
        for name in (evil, sjis):
            with open(name, "wb") as f:
                f.write(whole[:-1])  # truncated: an error that names it
        done = subprocess.run([MKI, "info", "--json", evil, sjis], capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 1)
        err = done.stderr.decode("utf-8")
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        shown = self.scratch + "/\\x1B]0;owned\\x07\\x1B[2J.mki"
        self.assertIn(f"mki: {shown}: truncated", err)
        self.assertIn(f"mki: {self.scratch}/\\x83e\\x83X\\x83g.mki: truncated", err)
        lines = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        self.assertEqual(lines[0]["file"], evil.decode())
        self.assertNotIn("file_hex", lines[0])
        self.assertEqual(bytes.fromhex(lines[1]["file_hex"]), sjis)
        done = subprocess.run([MKI, "decode", evil, sjis, "-d", self.path("out")],
                              capture_output=True, timeout=60)
        self.assertNotIn(b"\x1b", done.stderr)

    def test_invisible_format_characters_in_names_are_escaped(self):
        # A right-to-left override makes "x\u202egnp.mki" read as
        # "xikm.png"; isolates and zero-width characters hide what a name is.
        with open(samples()[0], "rb") as f:
            cut = f.read()[:-1]
        names = {"x\u202egnp.mki": "x\\xE2\\x80\\xAEgnp.mki",
                 "\u2066a\u2069\u200b\u202a.mki":
                     "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8B\\xE2\\x80\\xAA.mki"}
        # Format characters of recent Unicode, and the blank-looking ones that
        # are no format characters: Hangul fillers, the combining grapheme
        # joiner, variation selectors.
        for char in "\u0890\u0891\u115f\u1160\u3164\uffa0\u034f\ufe0f\U000e0100":
            names[f"a{char}b.mki"] = "a" + "".join(f"\\x{byte:02X}" for byte in char.encode()) + "b.mki"
        paths = [self.write(cut, name) for name in names]
        for command in (["info"], ["info", "--json"], ["decode", "-d", self.path("out")]):
            with self.subTest(command=command):
                done = subprocess.run([MKI, *command, *paths], capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 1)
                err = done.stderr.decode()
                for name, shown in names.items():
                    self.assertIn(f"mki: {self.scratch}/{shown}: truncated", err)
                for raw in "\u202e\u2066\u2069\u200b\u202a\u0890\u3164\ufe0f":
                    self.assertNotIn(raw, err + done.stdout.decode())
                if "--json" in command:  # the same names to a JSON reader
                    files = [json.loads(line)["file"] for line in done.stdout.decode().splitlines()]
                    self.assertEqual(files, paths)

    def test_progress_bar_fits_a_narrow_terminal(self):
        inputs = [self.copy(samples()[0], "in", f"{i:03}.mki") for i in range(150)]
        for columns in (40, 12):
            with self.subTest(columns=columns):
                _, text = run_on_terminal("decode", "-f", "-j", "2", "-d", self.path("out"),
                                          *inputs, columns=columns)
                bars_drawn = text.split("\r\x1b[K")[1:]
                self.assertGreater(len(bars_drawn), 1)
                for bar in bars_drawn:
                    if not bar.startswith("mki: "):  # messages are lines of their own
                        self.assertLess(len(bar.split("\n")[0]), columns, repr(bar))

    def test_texts_that_would_not_come_back(self):
        bars(2).save(self.path("in.png"))
        cases = [("5¥", "¥", "U+00A5", 2), ("‾", "‾", "U+203E", 1), ("1−2", "−", "U+2212", 2),
                 ("〜", "〜", "U+301C", 1), ("‖", "‖", "U+2016", 1), ("¢", "¢", "U+00A2", 1)]
        for text, character, code, position in cases:
            with self.subTest(text=text):
                status, _, err = run("encode", "in.png", "--text", text, cwd=self.scratch)
                self.assertEqual(status, 2)
                self.assertIn(f"--text: the text cannot be kept in Shift_JIS: \"{character}\" "
                              f"({code}, character {position}) would come back as", err)
                self.assertFalse(os.path.exists(self.path("in.mki")))


def mean_light(pixels):
    """The mean red, green and blue of sRGB pixels, in linear light."""
    def linear(v):
        v /= 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    table = [linear(v) for v in range(256)]
    return [sum(table[p[c]] for p in pixels) / len(pixels) for c in range(3)]


class Thumbnails(MkiTest):
    """--size, the text chunks, and the BMP beside the module's DIB."""

    def test_sizes_fit_the_box(self):
        source = samples()[0]
        dib = ModuleDib(source, self.scratch)
        cases = [(128, (128, 80), "RGB"), (256, (256, 160), "RGB"), (100, (100, 63), "RGB"),
                 (1, (1, 1), "RGB"), (640, (640, 400), "P"), (5000, (640, 400), "P")]
        for box, size, mode in cases:
            with self.subTest(box=box):
                out = self.path(f"t{box}.png")
                status, _, err = run("decode", "--size", str(box), source, "-o", out)
                self.assertEqual((status, err), (0, ""))
                with Image.open(out) as im:
                    self.assertEqual((im.size, im.mode), (size, mode))
                    if mode == "P":
                        self.assertPngIsModuleDib(out, source)
                        continue
                    # Area averaging keeps the light: the thumbnail's mean in
                    # linear light is the picture's (the 1 x 1 one is it).
                    wanted = mean_light(dib.rgb())
                    got = mean_light(list(im.getdata()))
                    for a, b in zip(wanted, got):
                        self.assertAlmostEqual(a, b, delta=0.004)

    def test_thumbnailer_command(self):
        # As a freedesktop thumbnailer runs it: mki decode --size %s -t png -f -o %o %i,
        # %o an existing temporary file of any name, %i any picture's path.
        source = self.copy(samples()[1], "My Pictures", "cat picture")
        for out_name in ("thumb-XXXXXX.png", "gdk-thumb.tmp"):
            with self.subTest(out=out_name):
                out = self.write(b"", out_name)
                status, _, err = run("decode", "--size", "256", "-t", "png", "-f", "-o", out, source)
                self.assertEqual((status, err), (0, ""))
                with Image.open(out) as im:
                    self.assertEqual((im.format, im.size, im.mode), ("PNG", (256, 160), "RGB"))
                    self.assertEqual(im.text["Title"], PHOTOGRAPHS["chelsea_cat.mki"][1])

    def test_every_png_keeps_the_header_text(self):
        with open(samples()[0], "rb") as f:
            data = bytearray(f.read())
        cases = [  # stored bytes, the Title, whether chunks are written
            ("猫のチェルシー".encode("cp932"), "猫のチェルシー", True),
            (b"C:\\x \x82\xa0\xa0", "C:\\x あ\ufffd", True),
            (b"", None, False),
        ]
        for stored, title, written in cases:
            for size in ([], ["--size", "64"]):
                with self.subTest(stored=stored, size=size):
                    data[8:31] = stored.ljust(23, b"\0")
                    path = self.write(bytes(data), "text.mki")
                    status, _, err = run("decode", "-f", *size, path)
                    self.assertEqual(status, 0, err)
                    with Image.open(self.path("text.png")) as im:
                        if not written:
                            self.assertEqual(im.text, {})
                            continue
                        self.assertEqual(im.text["Title"], title)
                        self.assertEqual(bytes.fromhex(im.text["MAKI header text"]), stored)
                    with open(self.path("text.png"), "rb") as f:
                        png = f.read()
                    self.assertIn(b"iTXtTitle\0", png)  # UTF-8, not Latin-1
                    self.assertIn(b"tEXtMAKI header text\0", png)

    def test_bmp_is_the_module_dib_byte_for_byte(self):
        for path in pictures():
            with self.subTest(path=os.path.basename(path)):
                raw = os.path.join(self.scratch, "dib.raw")
                subprocess.run([DIB_DUMP, path, raw], check=True, timeout=60)
                with open(raw, "rb") as f:
                    dump = f.read()
                header = dump[4:4 + 104]  # BITMAPINFOHEADER and 16 colours
                pixels = dump[4 + struct.unpack_from("<I", dump)[0]:]
                wanted = (b"BM" + struct.pack("<IHHI", 14 + 104 + len(pixels), 0, 0, 118)
                          + header + pixels)
                status, _, err = run("decode", "-f", path, "-o", self.path("x.bmp"))
                self.assertEqual(status, 0, err)
                with open(self.path("x.bmp"), "rb") as f:
                    self.assertEqual(f.read(), wanted)


if __name__ == "__main__":
    unittest.main()
