#!/usr/bin/env python3
"""Both WIC decoders, 32-bit and x64, registered in one Wine prefix, as on
64-bit Windows: unregistering either leaves the other working, with every key
it needs (the shared .mki keys Explorer reads, and per user the one class key
both share), machine-wide and for the current user, in both orders; when the
last goes, nothing is left.

    both_widths_test.py --prefix DIR --dll32 DLL --dll64 DLL --test32 EXE
        --test64 EXE --fixtures DIR --samples DIR --regressions DIR

The test programs are tests/wic's of each width; their phases check what a
registration left.
"""
import argparse
import os
import subprocess
import sys
import unittest

ARGS = None
REGSVR32 = {32: r"C:\windows\syswow64\regsvr32.exe", 64: r"C:\windows\system32\regsvr32.exe"}
# What a registration that stays must still give: every key, WIC finding and
# describing the decoder, a decode through WIC's factory.
MACHINE_CHECKS = "MachineRegistration.*:Decoding.MetadataNamesAndLocation"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class BothWidths(unittest.TestCase):
    def wine(self, *command):
        env = dict(os.environ, WINEPREFIX=ARGS.prefix, WINEDEBUG="-all", LC_ALL="C.UTF-8")
        done = subprocess.run(["wine", *command], env=env, capture_output=True, text=True,
                              timeout=300)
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

    def setUp(self):
        for width in (32, 64):
            self.wine(REGSVR32[width], "/s", "/u", self.dll(width))

    def tearDown(self):
        self.setUp()
        env = dict(os.environ, WINEPREFIX=ARGS.prefix)
        subprocess.run(["wineserver", "--wait"], env=env, timeout=120)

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


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for option in ("--prefix", "--dll32", "--dll64", "--test32", "--test64", "--fixtures",
                   "--samples", "--regressions"):
        parser.add_argument(option, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
