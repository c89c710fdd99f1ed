#!/usr/bin/env python3
"""The Windows release zip, as a user gets it.

    windows_zip_test.py --version V --dist DIST --fixture PICTURE \
        --prefix32 WINEPREFIX --prefix64 WINEPREFIX \
        --wic-test32 EXE --wic-test64 EXE

Makes the zip twice from the two modules and the two WIC decoders in DIST
and wants the same bytes, and with --checkout-copy FOLDER builds the modules
again from a copy of the tree at another path there and wants the same zip
and the same installers; looks at what is inside (the files, the texts'
encoding and line ends, the sums); unpacks it and has spihost (32-bit) and
spihost64 load the two modules from there and decode PICTURE to the same
BMP, and registers each WIC decoder from there with regsvr32 for its WIC
test program (tests/wic) to decode through and, after regsvr32 /u, to find
nothing of.
"""
import argparse
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "common"))
from wine_session import WineSession  # noqa: E402
MAKER = os.path.join(TOP, "tools", "release", "windows_zip.py")

ARGS = None

MODULES = ("mki.spi", "mki.sph", "mki-wic32.dll", "mki-wic64.dll")


def make_zip(out_dir, dist=None):
    modules = [os.path.join(dist or ARGS.dist, name) for name in MODULES]
    done = subprocess.run([sys.executable, MAKER, "--version", ARGS.version, "--out", out_dir]
                          + modules, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"windows_zip.py failed: {done.stderr}")
    return os.path.join(out_dir, f"mki-{ARGS.version}-windows.zip")


def version_resource(dll):
    """The version resource of a PE file's bytes: the fixed file and product
    versions as (MS, LS) and the texts of its StringFileInfo table."""
    signature = dll.find(struct.pack("<I", 0xFEEF04BD))
    assert signature > 0, "no VS_FIXEDFILEINFO"
    ms, ls, product_ms, product_ls = struct.unpack_from("<IIII", dll, signature + 8)
    found = {"file": (ms, ls), "product": (product_ms, product_ls)}
    # Each String: wLength, wValueLength (in characters), wType, the key in
    # UTF-16 with its zero, padding to four bytes, the value with its zero.
    table = dll.find("StringFileInfo".encode("utf-16-le"))
    for key in ("FileVersion", "ProductVersion", "ProductName", "OriginalFilename"):
        at = dll.find((key + "\0").encode("utf-16-le"), table)
        assert at > 0, f"no {key}"
        length, value_length, _ = struct.unpack_from("<HHH", dll, at - 6)
        value_at = at + 2 * (len(key) + 1)
        value_at += (-(value_at - (at - 6))) % 4
        found[key] = dll[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
    return found


def read(path):
    with open(path, "rb") as f:
        return f.read()


class WindowsZip(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="mki-release-")
        cls.zip_path = make_zip(os.path.join(cls.work.name, "first"))
        cls.folder = f"mki-{ARGS.version}-windows"
        with zipfile.ZipFile(cls.zip_path) as archive:
            cls.names = archive.namelist()
            cls.files = {name.split("/", 1)[1]: archive.read(name) for name in cls.names}
            archive.extractall(os.path.join(cls.work.name, "unpacked"))
        cls.unpacked = os.path.join(cls.work.name, "unpacked", cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_two_runs_give_the_same_bytes(self):
        again = make_zip(os.path.join(self.work.name, "second"))
        self.assertEqual(read(self.zip_path), read(again))

    def test_holds_the_modules_texts_and_sums_in_one_folder(self):
        self.assertEqual(self.names, [f"{self.folder}/{name}" for name in MODULES + (
            "README-ja.txt", "README-en.txt", "LICENSE.txt", "SHA256SUMS.txt")])
        for name in MODULES:
            self.assertEqual(self.files[name], read(os.path.join(ARGS.dist, name)), name)

    def test_modules_carry_no_link_time(self):
        # Else every relink changes their bytes, and the zip's with them.
        for name in MODULES:
            data = self.files[name]
            pe = int.from_bytes(data[60:64], "little")
            self.assertEqual(data[pe:pe + 4], b"PE\0\0", name)
            self.assertEqual(int.from_bytes(data[pe + 8:pe + 12], "little"), 0,
                             f"{name}: a link time stamp in the PE header")

    def test_entries_are_plain_files_of_mode_0644(self):
        with zipfile.ZipFile(self.zip_path) as archive:
            for info in archive.infolist():
                self.assertEqual((info.create_system, oct(info.external_attr >> 16)),
                                 (3, oct(stat.S_IFREG | 0o644)), info.filename)

    def test_modules_state_their_version_the_same_way(self):
        # The fixed version (VS_FIXEDFILEINFO) and the version texts of every
        # DLL: the release's version, in one form for all four.
        numbers = tuple(int(part) for part in ARGS.version.split(".")) + (0,)
        fixed = (numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3])
        for name in MODULES:
            with self.subTest(module=name):
                resource = version_resource(self.files[name])
                self.assertEqual(resource["file"], fixed)
                self.assertEqual(resource["product"], fixed)
                self.assertEqual(resource["FileVersion"], ARGS.version)
                self.assertEqual(resource["ProductVersion"], ARGS.version)
                self.assertEqual(resource["ProductName"], "mki")
                self.assertEqual(resource["OriginalFilename"], name)

    def test_same_bytes_from_another_checkout_path(self):
        # The tree copied to a folder of another name and depth, the modules
        # built there as a user would: the zip is the same to the byte.
        if ARGS.checkout_copy is None:
            self.skipTest("no --checkout-copy given")
        root = tempfile.mkdtemp(prefix="mki-other-checkout-", dir=ARGS.checkout_copy)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        copy = os.path.join(root, "a", "longer", "path", "to", "mki")
        tracked = subprocess.run(["git", "-C", TOP, "ls-files", "-z"], check=True,
                                 capture_output=True).stdout.decode().split("\0")
        for name in filter(None, tracked):
            source = os.path.join(TOP, name)
            if os.path.isfile(source):
                os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
                shutil.copy2(source, os.path.join(copy, name))
        jobs = os.environ.get("MKI_JOBS", str(os.cpu_count() or 2))
        for build, toolchain in (("win32", "mingw-i686.cmake"), ("win64", "mingw-x86_64.cmake")):
            folder = os.path.join(copy, "build", build)
            for command in (
                    ["cmake", "-S", copy, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(copy, 'cmake', toolchain)}",
                     f"-DMKI_DIST_DIR={os.path.join(copy, 'dist')}", "-DMKI_TESTS=OFF"],
                    ["cmake", "--build", folder, "-j", jobs, "--target", "mki_module",
                     "mki_wic"]):
                done = subprocess.run(command, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        other = make_zip(os.path.join(self.work.name, "other"), os.path.join(copy, "dist"))
        with zipfile.ZipFile(other) as archive:
            for name in MODULES:
                self.assertEqual(archive.read(f"{self.folder}/{name}"), self.files[name],
                                 f"{name} differs when built at another path")
        self.assertEqual(read(other), read(self.zip_path))
        # The installers too, each tree's own maker over its own DLLs.
        packages = []
        for top, dist in ((TOP, ARGS.dist), (copy, os.path.join(copy, "dist"))):
            out = tempfile.mkdtemp(dir=self.work.name)
            done = subprocess.run([sys.executable, os.path.join(top, "tools", "release",
                                                                "windows_msi.py"),
                                   "--version", ARGS.version, "--dist", dist, "--out", out],
                                  capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr[-3000:])
            packages.append([read(os.path.join(out, f"mki-{ARGS.version}-windows{suffix}.msi"))
                             for suffix in ("", "-x86")])
        self.assertEqual(packages[0], packages[1], "the installers differ from another path")

    def assert_windows_text(self, name, bom):
        data = self.files[name]
        self.assertEqual(data.startswith(b"\xef\xbb\xbf"), bom, f"{name}: byte order mark")
        body = data[3:] if bom else data
        text = body.decode("utf-8")  # raises on anything that is not UTF-8
        self.assertGreater(text.count("\r\n"), 1, name)
        self.assertEqual(text.count("\n"), text.count("\r\n"), f"{name}: a bare LF")
        self.assertEqual(text.count("\r"), text.count("\r\n"), f"{name}: a bare CR")
        self.assertNotIn("@VERSION@", text)
        return text

    def test_read_mes_are_for_notepad(self):
        japanese = self.assert_windows_text("README-ja.txt", bom=True)
        english = self.assert_windows_text("README-en.txt", bom=False)
        self.assertTrue(english.isascii())
        for text in (japanese, english):
            self.assertIn(ARGS.version, text.splitlines()[0])
            for name in MODULES + ("SHA256SUMS.txt", "LICENSE.txt", "regsvr32"):
                self.assertIn(name, text)
        # The Japanese text is Japanese throughout, not an English one with
        # a Japanese title.
        kana = sum(1 for c in japanese if "\u3040" <= c <= "\u30ff")
        self.assertGreater(kana, 500)
        for words in ("インストール", "32 ビット", "64 ビット", "できないこと", "壊れたファイル"):
            self.assertIn(words, japanese)

    def test_licence_is_the_repositorys(self):
        text = self.assert_windows_text("LICENSE.txt", bom=False)
        with open(os.path.join(TOP, "LICENSE"), encoding="utf-8") as f:
            self.assertEqual(text.replace("\r\n", "\n"), f.read())
        self.assertIn("MIT License", text)

    def test_sums_match_the_modules(self):
        text = self.assert_windows_text("SHA256SUMS.txt", bom=False)
        lines = text.splitlines()
        self.assertEqual(lines, [f"{hashlib.sha256(self.files[name]).hexdigest()}  {name}"
                                 for name in MODULES])

    def test_both_modules_load_from_the_unpacked_zip(self):
        folder = self.unpacked
        bmps = []
        for host, module, prefix in (("spihost.exe", "mki.spi", ARGS.prefix32),
                                     ("spihost64.exe", "mki.sph", ARGS.prefix64)):
            bmp = os.path.join(self.work.name, module + ".bmp")
            env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
            with WineSession(env):
                done = subprocess.run(["wine", os.path.join(ARGS.dist, host),
                                       os.path.join(folder, module), ARGS.fixture, bmp],
                                      env=env, capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 0, f"{host} {module}: {done.stdout}{done.stderr}")
            bmps.append(read(bmp))
        self.assertEqual(bmps[0][:2], b"BM")
        self.assertEqual(len(bmps[0]), 14 + 40 + 64 + 320 * 400)
        self.assertEqual(bmps[0], bmps[1], "the two modules decode differently")

    def test_wic_decoders_register_from_the_unpacked_zip(self):
        fixtures = os.path.join(TOP, "tests", "fixtures")
        samples = os.path.join(TOP, "samples")
        regressions = os.path.join(TOP, "fuzz", "regressions")
        for dll, regsvr32, program, prefix in (
                ("mki-wic32.dll", r"C:\windows\syswow64\regsvr32.exe", ARGS.wic_test32,
                 ARGS.prefix32),
                ("mki-wic64.dll", r"C:\windows\system32\regsvr32.exe", ARGS.wic_test64,
                 ARGS.prefix64)):
            env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
            # The path regsvr32 records, on Wine's Z: drive.
            path = "Z:" + os.path.join(self.unpacked, dll).replace("/", "\\")

            def run(*command):
                done = subprocess.run(["wine", *command], env=env, capture_output=True,
                                      text=True, timeout=300)
                self.assertEqual(done.returncode, 0,
                                 f"{dll}: {' '.join(command)}: {done.stdout}{done.stderr}")

            with WineSession(env):
                try:
                    run(regsvr32, "/s", path)
                    run(program, "machine", path, fixtures, samples, regressions)
                finally:
                    run(regsvr32, "/s", "/u", path)
                run(program, "unregistered", path, fixtures, samples, regressions)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--version", "--dist", "--fixture", "--prefix32", "--prefix64",
                   "--wic-test32", "--wic-test64"):
        parser.add_argument(option, required=True)
    parser.add_argument("--checkout-copy", help="a folder to copy the tree into and build the "
                                                "modules there, for the same-bytes test")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
