#!/usr/bin/env python3
"""The Windows Installer packages under Wine's msiexec, in a fresh prefix.

    windows_msi_test.py --version V --dist DIST --prefix DIR --prefix32 DIR \
        --wic-test32 EXE --wic-test64 EXE

Builds both packages from the DLLs in DIST (twice, wanting the same bytes),
makes the 64-bit prefix DIR anew and the 32-bit-only prefix DIR32 anew, and
there: installs silently, decodes through WIC's factory in a 64-bit and a
32-bit program, repairs after a registry key was deleted, installs over the
first install, upgrades from a package of a lower version, copies the Susie
modules into a folder named on the command line, and uninstalls; after each
uninstall the registry (both views, machine and user) and drive C: are as
they were before, down to other programs' values planted there.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "common"))
from reg_query import query_value  # noqa: E402
from wine_session import WineSession  # noqa: E402

MAKER = os.path.join(TOP, "tools", "release", "windows_msi.py")
ARGS = None

CLSID = "{EB871A29-B636-4F54-857C-693B7AF75DC8}"
CLASS_KEY = rf"HKLM\Software\Classes\CLSID\{CLSID}"
UNINSTALL = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
PROPERTY_HANDLER = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem"
                    r"\PropertyHandlers\.mki")
# What any WIC decoder's filter registration gives .mki: the Photo metadata handler.
PHOTO_METADATA = "{A38B883C-1682-497E-97B0-0A3A9E801682}"
OTHER_HANDLER = "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"
KIND_MAP = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\KindMap"
OTHER_FORMAT_HANDLER = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem"
                        r"\PropertyHandlers\.other-format")
# A decode through WIC's factory and WIC's description of the decoder.
WIC_CHECKS = ("Decoding.EveryPictureEveryOpeningGivesTheGoldenPixels:"
              "MachineRegistration.WicDescribesTheDecoderFromTheRegistry")
# What Wine itself changes in a prefix whatever a program does: its record
# of when it last saw the fonts and devices, its window and crash settings.
WINE_NOISE = re.compile(r"^(Software\\\\Wine\\\\|System\\\\CurrentControlSet\\\\Control\\\\"
                        r"(Class|DeviceClasses|Video)|Hardware\\\\|System\\\\CurrentControlSet"
                        r"\\\\Enum|Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\"
                        r"(Fonts|Perflib)|Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\"
                        r"Explorer\\\\(SessionInfo|Shell Folders|User Shell Folders)|"
                        r"Software\\\\Microsoft\\\\Cryptography\\\\RNG|"
                        r"Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Installer\\\\"
                        r"(Folders|RollbackTemp)|Software\\\\Microsoft\\\\Windows NT\\\\"
                        r"CurrentVersion\\\\NetworkCards)", re.I)
# Windows Installer's own lists of installed products, which the first
# package it installs creates and which stay, empty, after the last goes.
INSTALLER_LISTS = re.compile(r"^software\\\\(classes\\\\installer|microsoft\\\\windows\\\\"
                             r"currentversion\\\\installer)\\\\", re.I)


def table(package, name):
    """The rows of one of the package's tables, as msiinfo exports them."""
    done = subprocess.run(["msiinfo", "export", package, name], capture_output=True, text=True,
                          check=True)
    return [line.split("\t") for line in done.stdout.splitlines()[3:] if line]


def build(out, version, platforms=("x64", "x86"), report_address=""):
    command = [sys.executable, MAKER, "--version", version, "--dist", ARGS.dist, "--out", out,
               "--report-address", report_address]
    for platform in platforms:
        command += ["--platform", platform]
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"windows_msi.py failed: {done.stdout}{done.stderr}")
    return {platform: os.path.join(out, f"mki-{version}-windows{'' if platform == 'x64' else '-x86'}"
                                   ".msi") for platform in platforms}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_prefix(prefix, arch):
    env = dict(os.environ, WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    if os.path.isdir(prefix):
        # The prefix of an earlier run: its Wine server ends before it goes.
        subprocess.run(["wineserver", "--kill"], env=env, capture_output=True, timeout=120)
        subprocess.run(["wineserver", "--wait"], env=env, capture_output=True, timeout=120)
        shutil.rmtree(prefix)
    os.makedirs(prefix)
    subprocess.run(["wine", "wineboot", "--init"], env=env, capture_output=True, timeout=300)
    subprocess.run(["wineserver", "--wait"], env=env, timeout=300)
    assert os.path.isfile(os.path.join(prefix, "system.reg")), f"no prefix made in {prefix}"


def registry(prefix):
    """Every key of the prefix's registry files with its values, the key
    times left out; Wine's own bookkeeping left out."""
    keys = {}
    for name in ("system.reg", "user.reg", "userdef.reg"):
        key = None
        with open(os.path.join(prefix, name), encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if line.startswith("["):
                    path = line[1:line.rindex("]")]
                    key = None if WINE_NOISE.match(path) else (name, path.lower())
                    if key:
                        keys.setdefault(key, [])
                elif key and line and not line.startswith(("#time=", "#class=", ";;")):
                    keys[key].append(line)
    return {key: sorted(values) for key, values in keys.items()}


def files(prefix):
    """Every file of drive C: with its sum, but for the temporary folders."""
    found = {}
    root = os.path.join(prefix, "drive_c")
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root).lower()
        if relative.startswith(("windows/temp", "users")) and "temp" in relative:
            continue
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            found[os.path.join(relative, name.lower())] = hashlib.sha256(read(path)).hexdigest()
        found.update({os.path.join(relative, sub.lower()) + "/": "folder" for sub in subfolders
                      if not os.path.islink(os.path.join(folder, sub))})
    return found


class Prefix:
    def __init__(self, path, arch):
        self.path = path
        self.arch = arch
        self.env = dict(os.environ, WINEPREFIX=path, WINEDEBUG="-all", LC_ALL="C.UTF-8")
        # Up from the first program until the prefix's files are read.
        self.session = WineSession(self.env)

    def wine(self, *command, timeout=300):
        self.session.start()
        done = subprocess.run(["wine", *command], env=self.env, capture_output=True, text=True,
                              timeout=timeout)
        return done.returncode, done.stdout + done.stderr

    def settle(self):
        """Ends the session: the registry is in the prefix's files."""
        self.session.stop()

    def state(self):
        self.settle()
        return registry(self.path), files(self.path)

    def msiexec(self, *arguments):
        return self.wine("msiexec", *arguments)

    def reg(self, *arguments):
        return self.wine("reg", *arguments)

    def value(self, view, key, name=""):
        return query_value(self.reg, view, key, name)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="mki-msi-")
        cls.packages = build(os.path.join(cls.work.name, "first"), ARGS.version)
        lower = ".".join(["0", "9"] + ARGS.version.split(".")[2:])
        cls.lower = build(os.path.join(cls.work.name, "lower"), lower, ("x64",))["x64"]
        make_prefix(ARGS.prefix, "win64")
        cls.prefix = Prefix(ARGS.prefix, "win64")
        cls.hold_shared_keys(cls.prefix)

    @classmethod
    def hold_shared_keys(cls, prefix):
        # On Windows, Explorer's kind map and property handlers hold every
        # picture format's entries; in a new Wine prefix they are empty, and
        # Windows Installer deletes a key that its uninstall leaves empty.
        for view in (64, 32):
            for arguments in ((KIND_MAP, "/v", ".other-format", "/d", "picture"),
                              (OTHER_FORMAT_HANDLER, "/ve", "/d", OTHER_HANDLER)):
                prefix.reg("add", *arguments, "/f", f"/reg:{view}")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.settle()
        cls.work.cleanup()

    def install(self, package, *properties, prefix=None):
        prefix = prefix or self.prefix
        # A test that fails half way leaves no install behind for the next.
        self.addCleanup(prefix.msiexec, "/x", windows_path(package), "/qn")
        status, output = prefix.msiexec("/i", windows_path(package), "/qn", *properties)
        self.assertEqual(status, 0, f"msiexec /i: {output}")

    def repair(self, package):
        # What msiexec /fam does, which Wine's msiexec takes only in this form.
        status, output = self.prefix.msiexec("/i", windows_path(package), "REINSTALL=ALL",
                                             "REINSTALLMODE=amus", "/qn")
        self.assertEqual(status, 0, f"the repair: {output}")

    def uninstall(self, package, prefix=None):
        status, output = (prefix or self.prefix).msiexec("/x", windows_path(package), "/qn")
        self.assertEqual(status, 0, f"msiexec /x: {output}")

    def decodes(self, width, prefix=None, expect=True):
        program = ARGS.wic_test64 if width == 64 else ARGS.wic_test32
        dll = rf"C:\Program Files\mki\mki-wic{width}.dll"
        status, output = (prefix or self.prefix).wine(
            program, f"--gtest_filter={WIC_CHECKS}", "machine", dll,
            os.path.join(TOP, "tests", "fixtures"), os.path.join(TOP, "samples"),
            os.path.join(TOP, "fuzz", "regressions"))
        if expect:
            self.assertEqual(status, 0, f"the {width}-bit program through WIC:\n{output}")
        else:
            self.assertNotEqual(status, 0, f"the {width}-bit program decoded with no decoder")

    def entries(self, prefix=None):
        """The Programs and Features entries named mki: their versions."""
        status, output = (prefix or self.prefix).reg("query", UNINSTALL, "/s", "/reg:64")
        versions = []
        for block in output.split("\n\n"):
            if re.search(r"DisplayName\s+REG_SZ\s+mki\s*$", block, re.M):
                found = re.search(r"DisplayVersion\s+REG_SZ\s+(\S+)", block)
                versions.append(found.group(1) if found else None)
        return versions

    def assert_state(self, before, what, prefix=None):
        after = (prefix or self.prefix).state()
        for kind, old, new in (("registry key", before[0], after[0]),
                               ("file", before[1], after[1])):
            added = sorted(k for k in set(new) - set(old)
                           if not (kind == "registry key" and INSTALLER_LISTS.match(k[1])
                                   and not new[k]))
            removed = sorted(set(old) - set(new))
            changed = sorted(k for k in set(old) & set(new) if old[k] != new[k])
            # Windows Installer's cache of installed packages stays, empty.
            if kind == "file" and not any(k.startswith("windows/installer/") and k != "windows/installer/"
                                          for k in new):
                added = [k for k in added if k != "windows/installer/"]
            self.assertEqual((added, removed, changed), ([], [], []),
                             f"after {what}: {kind}s added, removed, changed:\n"
                             + "\n".join(f"  {k}: {old.get(k)} -> {new.get(k)}"
                                          for k in added + removed + changed))

    def test_packages_are_the_same_bytes_each_time(self):
        again = build(os.path.join(self.work.name, "again"), ARGS.version)
        for platform, path in self.packages.items():
            self.assertEqual(read(path), read(again[platform]), platform)

    def test_final_page_and_report_address(self):
        # The page a full-interface install ends on, from the package's
        # tables: where the files are and how a viewer finds the plug-ins.
        for platform, modules in (("x64", "mki.spi and mki.sph"), ("x86", "mki.spi")):
            package = self.packages[platform]
            controls = table(package, "Control")
            texts = " ".join(row[9] for row in controls if row[0] == "FinishedDialog")
            for words in ("[INSTALLDIR]", "plug-in folder", modules, "README-en.txt"):
                self.assertIn(words, texts, platform)
            self.assertIn(["FinishedDialog", "NOT Installed OR REINSTALL", "-1"],
                          table(package, "InstallUISequence"))
            self.assertNotIn("ARPHELPLINK", [row[0] for row in table(package, "Property")])
        address = "https://example.org/mki/reports"
        reported = build(os.path.join(self.work.name, "reported"), ARGS.version, ("x64",),
                         address)["x64"]
        self.assertIn(["ARPHELPLINK", address], table(reported, "Property"))

    def test_install_repair_reinstall_uninstall(self):
        prefix = self.prefix
        before = prefix.state()
        package = self.packages["x64"]
        status, _ = prefix.msiexec("/i", windows_path(self.packages["x86"]), "/qn")
        self.assertNotEqual(status, 0, "the 32-bit package installed on 64-bit Windows")
        self.install(package)
        self.assertEqual(self.entries(), [ARGS.version])
        # Files go into the install folder and Windows Installer's cache, nowhere else.
        added = set(files(prefix.path)) - set(before[1])
        self.assertEqual(sorted(k for k in added if not k.startswith(("program files/mki",
                                                                       "windows/installer/"))),
                         [])
        folder = os.path.join(prefix.path, "drive_c", "Program Files", "mki")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["LICENSE.txt", "README-en.txt", "README-ja.txt", "mki-wic32.dll",
                          "mki-wic64.dll", "mki.sph", "mki.spi"])
        for name in ("mki-wic32.dll", "mki-wic64.dll", "mki.sph", "mki.spi"):
            self.assertEqual(read(os.path.join(folder, name)), read(os.path.join(ARGS.dist, name)))
        for width in (64, 32):
            self.decodes(width)
        # Each decoder's class in its own view, WIC's pattern as binary.
        self.assertEqual(prefix.value(64, CLASS_KEY + r"\InprocServer32"),
                         r"C:\Program Files\mki\mki-wic64.dll")
        self.assertEqual(prefix.value(32, CLASS_KEY + r"\InprocServer32"),
                         r"C:\Program Files\mki\mki-wic32.dll")
        self.assertEqual(prefix.value(64, CLASS_KEY + r"\Patterns\0", "Pattern"), "4D414B493031")
        self.assertEqual(prefix.value(64, PROPERTY_HANDLER), PHOTO_METADATA)

        # A key deleted behind the installer's back comes back with a repair.
        for view in (64, 32):
            prefix.reg("delete", CLASS_KEY, "/f", f"/reg:{view}")
        self.decodes(64, expect=False)
        self.repair(package)
        for width in (64, 32):
            self.decodes(width)

        # Installing again over the first install keeps one entry.
        self.install(package)
        self.assertEqual(self.entries(), [ARGS.version])
        self.decodes(64)

        self.uninstall(package)
        self.assertEqual(self.entries(), [])
        self.assert_state(before, "the uninstall")

    def test_upgrade_from_a_lower_version(self):
        before = self.prefix.state()
        self.install(self.lower)
        self.assertEqual(self.entries(), [self.lower_version()])
        self.install(self.packages["x64"])
        self.assertEqual(self.entries(), [ARGS.version], "one entry after the upgrade")
        for width in (64, 32):
            self.decodes(width)
        self.uninstall(self.packages["x64"])
        self.assertEqual(self.entries(), [])
        self.assert_state(before, "the upgrade and the uninstall")

    def lower_version(self):
        return ".".join(["0", "9"] + ARGS.version.split(".")[2:])

    def test_plugin_folder_and_other_programs_values(self):
        prefix = self.prefix
        # The viewer's plug-in folder, with a plug-in of its own; another
        # program's .mki property handler in the 64-bit view, the value every
        # WIC codec writes in the 32-bit view.
        viewer = os.path.join(prefix.path, "drive_c", "Viewer", "plugins")
        os.makedirs(viewer, exist_ok=True)
        with open(os.path.join(viewer, "other.spi"), "wb") as f:
            f.write(b"MZ another plug-in")
        for view, value in ((64, OTHER_HANDLER), (32, PHOTO_METADATA)):
            status, output = prefix.reg("add", PROPERTY_HANDLER, "/ve", "/d", value, "/f",
                                        f"/reg:{view}")
            self.assertEqual(status, 0, output)
        before = prefix.state()
        package = self.packages["x64"]
        self.install(package, r"PLUGINFOLDER=C:\Viewer\plugins")
        for name in ("mki.spi", "mki.sph"):
            self.assertEqual(read(os.path.join(viewer, name)), read(os.path.join(ARGS.dist, name)))
        self.assertEqual(prefix.value(64, PROPERTY_HANDLER), OTHER_HANDLER)
        self.decodes(64)
        # A repair and an upgrade keep the folder the administrator named.
        os.remove(os.path.join(viewer, "mki.spi"))
        self.repair(package)
        self.assertTrue(os.path.isfile(os.path.join(viewer, "mki.spi")))
        self.uninstall(package)
        self.assertEqual(sorted(os.listdir(viewer)), ["other.spi"])
        self.assert_state(before, "the uninstall")
        self.assertEqual(prefix.value(64, PROPERTY_HANDLER), OTHER_HANDLER)
        self.assertEqual(prefix.value(32, PROPERTY_HANDLER), PHOTO_METADATA)
        for view in (64, 32):
            prefix.reg("delete", PROPERTY_HANDLER, "/f", f"/reg:{view}")
        shutil.rmtree(os.path.join(prefix.path, "drive_c", "Viewer"))

    def test_on_32_bit_windows_the_32_bit_decoder_only(self):
        make_prefix(ARGS.prefix32, "win32")
        prefix = Prefix(ARGS.prefix32, "win32")
        self.hold_shared_keys(prefix)
        self.addCleanup(prefix.settle)
        status, _ = prefix.msiexec("/i", windows_path(self.packages["x64"]), "/qn")
        self.assertNotEqual(status, 0, "the 64-bit package installed on 32-bit Windows")
        before = prefix.state()
        self.install(self.packages["x86"], prefix=prefix)
        folder = os.path.join(prefix.path, "drive_c", "Program Files", "mki")
        self.assertEqual(sorted(os.listdir(folder)),
                         ["LICENSE.txt", "README-en.txt", "README-ja.txt", "mki-wic32.dll",
                          "mki.spi"])
        self.decodes(32, prefix=prefix)
        self.uninstall(self.packages["x86"], prefix=prefix)
        self.assert_state(before, "the uninstall", prefix)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--version", "--dist", "--prefix", "--prefix32", "--wic-test32",
                   "--wic-test64"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.prefix = os.path.abspath(ARGS.prefix)
    ARGS.prefix32 = os.path.abspath(ARGS.prefix32)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
