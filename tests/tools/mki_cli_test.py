"""mki on the command line, end to end.

The PNGs and BMPs that mki writes are read back with PIL, an independent
reader, and compared with the DIB that the module's own GetPicture returns
for the same file (written raw by dib_dump). Run by ctest, one test per class:

    MKI=dist/mki DIB_DUMP=.../dib_dump MKI_SAMPLES=samples MKI_FIXTURES=tests/fixtures \\
        /usr/bin/python3 -m unittest mki_cli_test
"""

import glob
import json
import os
import pty
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from PIL import Image

MKI = os.environ["MKI"]
DIB_DUMP = os.environ["DIB_DUMP"]
SAMPLES = os.environ["MKI_SAMPLES"]
FIXTURES = os.environ["MKI_FIXTURES"]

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
        dib = ModuleDib(mki_file, self.scratch)
        self.assertEqual(png_bit_depth_and_type(png), (4, 3), png)
        with Image.open(png) as im:
            self.assertEqual(im.format, "PNG")
            self.assertEqual(im.mode, "P")
            self.assertEqual(im.size, (640, 400))
            flat = im.getpalette()[:48]
            self.assertEqual([tuple(flat[3 * i:3 * i + 3]) for i in range(16)],
                             dib.palette, png)
            self.assertEqual(list(im.getdata()), dib.indexes, png)

    def assertBmpIsModuleDib(self, bmp, mki_file):
        dib = ModuleDib(mki_file, self.scratch)
        with Image.open(bmp) as im:
            self.assertEqual(im.format, "BMP")
            self.assertEqual(im.mode, "P")
            self.assertEqual(im.size, (640, 400))
            flat = im.getpalette()[:48]
            self.assertEqual([tuple(flat[3 * i:3 * i + 3]) for i in range(16)],
                             dib.palette)
            self.assertEqual(list(im.getdata()), dib.indexes)

    def leftovers(self, folder):
        """Temporary files anywhere under folder."""
        found = []
        for root, _dirs, files in os.walk(folder):
            found += [os.path.join(root, f) for f in files if ".part-" in f]
        return found


class Help(MkiTest):
    def test_help_and_version(self):
        cases = [
            (["--help"], "Usage: mki COMMAND"),
            (["-h"], "Usage: mki COMMAND"),
            (["info", "--help"], "Usage: mki info"),
            (["decode", "--help"], "Usage: mki decode"),
            (["encode", "-h"], "Usage: mki encode"),
            (["--version"], "mki 1.0\nmodule: mki 1.0: MAKI v1 import filter"),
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
            (["decode", "a.mki", "-o", "x.gif"], "cannot tell the format of x.gif"),
            (["decode", "a.mki", "-o", "x.png", "-d", "d"], "-o and -d do not go together"),
            (["decode", "a.mki", "-o", "x.png", "-t", "bmp"], "--format disagrees"),
            (["decode", "-t", "gif", "a.mki"], "unknown format 'gif'"),
            (["decode", "-j", "0", "a.mki"], "-j wants a number from 1 to 1024, not '0'"),
            (["decode", "-j", "two", "a.mki"], "not 'two'"),
            (["encode"], "mki: encode: no input given"),
            (["encode", "a.png", "b.png"], "one input at a time"),
            (["encode", "a.png", "--variant", "C"], "--variant is A or B, not 'C'"),
            (["encode", "a.png", "--no-dither"], "--no-dither goes with --quantize"),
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

    def test_unconvertible_bytes_are_escaped(self):
        with open(samples()[0], "rb") as f:
            data = bytearray(f.read())
        cases = [
            (b"\x82\xa0\xa0!", "あ\\xA0!"),          # 0xA0 has no character
            (b"tab\tend\x1a", "tab\\x09end\\x1A"),  # control bytes
            (b"C:\\x", "C:\\\\x"),                  # a real backslash
            (b"\x81\x5c", "―"),                     # 0x5C as a trail byte
            (b"abc\x82", "abc\\x82"),               # a lead byte at the end
        ]
        for text, shown in cases:
            with self.subTest(text=text):
                data[8:31] = text.ljust(23, b"\0")
                path = self.write(bytes(data), "text.mki")
                status, out, _ = run("info", "--json", path)
                self.assertEqual(status, 0)
                info = json.loads(out)
                self.assertEqual(info["text"], shown)
                self.assertEqual(bytes.fromhex(info["text_hex"]), text)
                self.assertIn(f'  text "{shown}"\n', run("info", path)[1])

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
        cases = [  # arguments after the input, the file that must appear
            ([], "in.png"),
            (["-o", "named.png"], "named.png"),
            (["-o", "NAMED.BMP"], "NAMED.BMP"),
            (["-d", "sub/dir"], "sub/dir/in.png"),
            (["-d", "bmps", "--format", "bmp"], "bmps/in.bmp"),
        ]
        for extra, wanted in cases:
            with self.subTest(extra=extra):
                folder = self.path("case")
                shutil.rmtree(folder, ignore_errors=True)
                self.copy(source, "case", "in.mki")
                status, out, err = run("decode", "in.mki", *extra, cwd=folder)
                self.assertEqual((status, out, err), (0, "", ""))  # one file: silent
                if wanted.lower().endswith(".png"):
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
        cases = [  # what stands at the output's name
            ("a file", lambda: self.write(b"my own picture", "in.png")),
            ("a link to nowhere", lambda: os.symlink(self.path("nowhere"), out)),
            ("a folder", lambda: os.mkdir(out)),
        ]
        for name, make in cases:
            with self.subTest(existing=name):
                make()
                before = os.lstat(out)
                status, _, err = run("decode", source)
                self.assertEqual(status, 1)
                self.assertEqual(err, f"mki: {out}: output exists (-f replaces it)\n")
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

    def test_one_file_under_many_names(self):
        # The module opens files without sharing; links to one file must
        # still all be decoded, however many run at once.
        source = self.copy(samples()[0], "one.mki")
        names = []
        for i in range(48):
            names.append(self.path("links", f"{i:02}.mki"))
            os.makedirs(self.path("links"), exist_ok=True)
            os.link(source, names[-1])
        os.symlink(source, self.path("links", "symbolic.mki"))
        status, _, err = run("decode", "-j", "8", "-r", self.path("links"), "-d", self.path("out"))
        self.assertEqual(status, 0, err)
        self.assertEqual(err.splitlines()[-1], "mki: 49 converted, 0 failed, 0 skipped")
        self.assertPngIsModuleDib(self.path("out", "symbolic.png"), source)

    def test_folder_without_pictures(self):
        self.write(b"x", "empty", "readme.txt")
        status, _, err = run("decode", "-r", self.path("empty"))
        self.assertEqual(status, 1)
        self.assertIn("no MAKI v1 files (*.mki) found", err)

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
        leader, follower = pty.openpty()
        try:
            done = subprocess.run([MKI, "decode", "-d", self.path("out"), *inputs],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=follower, timeout=120)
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
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        self.assertEqual(done.returncode, 1)
        text = shown.decode("utf-8").replace("\r\n", "\n")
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
                        self.assertEqual(list(decoded.convert("RGB").getdata()),
                                         list(im.convert("RGB").getdata()))
                    self.assertPngIsModuleDib(back, mki)
                    info = json.loads(run("info", "--json", mki)[1])
                    self.assertEqual(info["variant"], variant)

    def test_palette_png_keeps_its_palette_and_indexes(self):
        im = Image.new("P", (640, 400))
        palette = [c for i in range(16) for c in sixteen_colours(i * 5 % 16)]
        im.putpalette(palette)
        indexes = [(x * y) % 16 for y in range(400) for x in range(640)]
        im.putdata(indexes)
        back, _ = self.encode_decode(im)
        with Image.open(back) as decoded:
            self.assertEqual(decoded.getpalette()[:48], palette)
            self.assertEqual(list(decoded.getdata()), indexes)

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
        back, _ = self.encode_decode(im)
        with Image.open(back) as decoded:
            rgb = decoded.convert("RGB")
            self.assertEqual(rgb.getpixel((0, 0)), (0, 0, 0))
            self.assertEqual(rgb.getpixel((0, 399)), (100, 50, 25))
            self.assertEqual(rgb.getpixel((639, 0)), (200, 100, 50))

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
                self.assertEqual(info["text"], text.replace("\\", "\\\\"))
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


class EncodeRefusals(MkiTest):
    def test_pictures_that_cannot_be_maki(self):
        bars(17).save(self.path("seventeen.png"))
        Image.new("RGB", (800, 600)).save(self.path("big.png"))
        Image.new("P", (640, 401)).save(self.path("tall.png"))
        noise_gradient().save(self.path("photo.png"))
        self.write(b"GIF89a" + bytes(100), "fake.png")
        with open(self.path("photo.png"), "rb") as f:
            self.write(f.read()[:5000], "cut.png")
        colours = len(set(noise_gradient().getdata()))
        cases = [
            ("seventeen.png", "the picture has 17 colours; MAKI v1 holds at most 16 "
                              "(--quantize reduces them)"),
            ("photo.png", f"the picture has {colours} colours"),
            ("big.png", "the picture is 800 x 600; MAKI v1 pictures are 640 x 400"),
            ("tall.png", "the picture is 640 x 401"),
            ("fake.png", "not a PNG file"),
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
        # --quantize takes more colours, never another size.
        self.assertEqual(run("encode", "--quantize", "seventeen.png", cwd=self.scratch)[0], 0)
        self.assertEqual(run("encode", "--quantize", "big.png", cwd=self.scratch)[0], 1)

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


if __name__ == "__main__":
    unittest.main()
