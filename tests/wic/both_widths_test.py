#!/usr/bin/env python3
"""Both WIC decoders, 32-bit and x64, registered in one Wine prefix, as on
64-bit Windows: unregistering either leaves the other working, with every key
it needs (the shared .mki keys Explorer reads, and per user the one class key
both share), machine-wide and for the current user, in both orders; when the
last goes, nothing is left.

    both_widths_test.py --prefix DIR --dll32 DLL --dll64 DLL --test32 EXE
        --test64 EXE --fixtures DIR --samples DIR --regressions DIR

The test programs are tests/wic's of each width; their phases check what a
registration left. Other programs' .mki values in either registry view stay
as they were, whichever DLLs come and go; per user, the class key the two
share stays while the other DLL, however long its path, still uses it.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from reg_query import query_value  # noqa: E402
from wine_session import WineSession  # noqa: E402

ARGS = None
REGSVR32 = {32: r"C:\windows\syswow64\regsvr32.exe", 64: r"C:\windows\system32\regsvr32.exe"}
# What a registration that stays must still give: every key, WIC finding and
# describing the decoder, a decode through WIC's factory.
MACHINE_CHECKS = "MachineRegistration.*:Decoding.MetadataNamesAndLocation"


# Explorer's machine-wide .mki values that another WIC codec sets the same
# way mki does: (key, value name or "" for the default, what it holds).
PROPERTY_HANDLER = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\PropertySystem"
                    r"\PropertyHandlers\.mki", "", "{A38B883C-1682-497E-97B0-0A3A9E801682}")
KIND_MAP = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\Explorer\KindMap", ".mki",
            "picture")
USER_CLASS = r"HKCU\Software\Classes\CLSID\{EB871A29-B636-4F54-857C-693B7AF75DC8}"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env():
    return dict(os.environ, WINEPREFIX=ARGS.prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8")


class BothWidths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Every registration, query and phase below is a program of its own;
        # one session serves them all.
        cls.session = WineSession(wine_env())
        cls.session.start()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def wine(self, *command):
        done = subprocess.run(["wine", *command], env=wine_env(), capture_output=True,
                              text=True, timeout=300)
        return done.returncode, done.stdout + done.stderr

    def dll(self, width):
        return windows_path(ARGS.dll32 if width == 32 else ARGS.dll64)

    def regsvr32(self, width, *options):
        status, output = self.wine(REGSVR32[width], "/s", *options, self.dll(width))
        self.assertEqual(status, 0, f"regsvr32 {' '.join(options)} ({width}-bit): {output}")

    def phase(self, width, phase, checks=None):
        program = ARGS.test32 if width == 32 else ARGS.test64
        command = [program] + ([f"--gtest_filter={checks}"] if checks else [])
        command += [phase, self.dll(width), ARGS.fixtures, ARGS.samples, ARGS.regressions]
        status, output = self.wine(*command)
        self.assertEqual(status, 0, f"the {width}-bit decoder's {phase} phase:\n{output}")

    def reg(self, *arguments):
        return self.wine(r"C:\windows\system32\reg.exe", *arguments)

    def value(self, view, key, name):
        """The REG_SZ `name` of `key` in the 32- or 64-bit view, None when not there."""
        return query_value(self.reg, view, key, name, kind="REG_SZ")

    def set_value(self, view, key, name, value):
        selector = ["/ve"] if name == "" else ["/v", name]
        status, output = self.reg("add", key, *selector, "/d", value, "/f", f"/reg:{view}")
        self.assertEqual(status, 0, output)

    def delete_key(self, view, key):
        self.reg("delete", key, "/f", f"/reg:{view}")

    def setUp(self):
        for width in (32, 64):
            self.wine(REGSVR32[width], "/s", "/u", self.dll(width))

    def tearDown(self):
        self.setUp()

    def both_then_one_goes(self, options, phase, checks):
        for first, second in ((32, 64), (64, 32)):
            with self.subTest(unregistered_first=first):
                self.regsvr32(first, *options)
                self.regsvr32(second, *options)
                self.regsvr32(first, "/u")
                self.phase(second, phase, checks)
                self.regsvr32(second, "/u")
                self.phase(32, "unregistered")
                self.phase(64, "unregistered")

    def test_machine_wide_the_other_stays_registered(self):
        self.both_then_one_goes((), "machine", MACHINE_CHECKS)

    def test_for_the_user_the_other_stays_registered(self):
        self.both_then_one_goes(("/n", "/i:user"), "user", None)

    def test_other_programs_values_in_either_view_survive(self):
        # Another codec's values, the same text mki would write, in one view
        # (a key both views share has it in both); mki comes and goes with
        # both DLLs or one, and every value is as it was.
        values = (PROPERTY_HANDLER, KIND_MAP)
        for widths in ((32, 64), (64,), (32,)):
            for planted in (64, 32):
                with self.subTest(registered=widths, planted_in=planted):
                    for key, name, value in values:
                        self.set_value(planted, key, name, value)
                    before = {(view, key, name): self.value(view, key, name)
                              for view in (32, 64) for key, name, _ in values}
                    for width in widths:
                        self.regsvr32(width)
                    for width in widths:
                        self.regsvr32(width, "/u")
                    for (view, key, name), value in before.items():
                        self.assertEqual(self.value(view, key, name), value,
                                         f"{key} {name!r} in the {view}-bit view")
                    for view in (32, 64):
                        self.delete_key(view, PROPERTY_HANDLER[0])
                        self.reg("delete", KIND_MAP[0], "/v", KIND_MAP[1], "/f", f"/reg:{view}")
        self.phase(32, "unregistered")
        self.phase(64, "unregistered")

    def test_a_record_without_views_from_an_earlier_version_is_removed(self):
        # Earlier versions named what they created without the view; such a
        # registration, unregistered now, leaves nothing behind.
        self.regsvr32(64)
        record = r"HKLM\Software\mki\WIC decoder\Created"
        exported = os.path.join(ARGS.scratch, "created.reg")
        status, output = self.reg("export", record, windows_path(exported), "/y", "/reg:64")
        self.assertEqual(status, 0, output)
        with open(exported, encoding="utf-16") as f:
            text = f.read()
        self.assertIn('"64-bit\\\\key\\\\', text)
        with open(exported, "w", encoding="utf-16") as f:
            f.write(text.replace('"64-bit\\\\', '"'))
        self.delete_key(64, record)
        status, output = self.reg("import", windows_path(exported), "/reg:64")
        self.assertEqual(status, 0, output)
        self.regsvr32(64, "/u")
        self.phase(32, "unregistered")
        self.phase(64, "unregistered")

    def test_for_the_user_a_long_path_of_the_other_keeps_its_class(self):
        # The other DLL registered from a folder deeper than any fixed
        # buffer: its path in the class key both share is over 500 characters.
        far = "C:\\" + "\\".join(["mki folder " + "x" * 60] * 7) + "\\mki-wic"
        self.assertGreater(len(far), 500)
        for stays, goes in ((32, 64), (64, 32)):
            with self.subTest(unregistered=goes):
                self.regsvr32(stays, "/n", "/i:user")
                dll = f"{far}{stays}.dll"
                mark = "mki x86" if stays == 32 else "mki x64"
                self.set_value(stays, USER_CLASS, mark, dll)
                self.set_value(stays, USER_CLASS + r"\InprocServer32", "", dll)
                self.regsvr32(goes, "/n", "/i:user")
                self.regsvr32(goes, "/u")
                self.assertEqual(self.value(stays, USER_CLASS, mark), dll)
                self.assertEqual(self.value(stays, USER_CLASS + r"\InprocServer32", ""), dll)
                self.assertIsNotNone(self.value(stays, USER_CLASS, "FriendlyName"))
                self.regsvr32(stays, "/u")
                self.phase(32, "unregistered")
                self.phase(64, "unregistered")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--prefix", "--dll32", "--dll64", "--test32", "--test64", "--fixtures",
                   "--samples", "--regressions"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.scratch = tempfile.mkdtemp(prefix="mki-both-widths-")
    try:
        unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
    finally:
        shutil.rmtree(ARGS.scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
