#!/usr/bin/env python3
"""The thumbnailer's whole-process CPU time beside gdk-pixbuf's: `mki decode
--size 256` on a MAKI picture against `gdk-pixbuf-thumbnailer -s 256` on
the same picture as PNG, each run as its own process as a file manager runs
it, taking turns, the CPU time (user + system) of each process from the
kernel's accounting. Prints the medians and the verdict.

    thumbnail_cpu.py [--smoke] MKI PICTURE.mki PICTURE.png
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

LIMIT = 0.4  # mki / gdk-pixbuf-thumbnailer


def cpu_seconds(command):
    """The CPU time of one process running `command` (and its children)."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"thumbnail_cpu: {' '.join(command)} failed: {process.stderr.read().decode()}")
    return usage.ru_utime + usage.ru_stime


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("mki")
    parser.add_argument("picture")
    parser.add_argument("png")
    args = parser.parse_args(argv)
    thumbnailer = shutil.which("gdk-pixbuf-thumbnailer")
    if thumbnailer is None:
        print("thumbnail_cpu: gdk-pixbuf-thumbnailer is not installed; no thumbnail row")
        return 0
    turns = 3 if args.smoke else 40
    with tempfile.TemporaryDirectory() as folder:
        ours = [args.mki, "decode", "--size", "256", "-f", "-o",
                os.path.join(folder, "mki.png"), "--", args.picture]
        theirs = [thumbnailer, "-s", "256", args.png, os.path.join(folder, "pixbuf.png")]
        mki_times, pixbuf_times = [], []
        for _ in range(turns):
            mki_times.append(cpu_seconds(ours))
            pixbuf_times.append(cpu_seconds(theirs))
    mki, pixbuf = statistics.median(mki_times), statistics.median(pixbuf_times)
    # The kernel accounts CPU time in ticks on some systems: a median of 0
    # means the run was too short to tell.
    ratio = mki / pixbuf if pixbuf > 0 else float("nan")
    print(f"\nThumbnail of 256, whole-process CPU, median of {turns} runs each")
    print(f"  mki decode --size 256 (MAKI)          {1000 * mki:8.2f} ms")
    print(f"  gdk-pixbuf-thumbnailer -s 256 (PNG)   {1000 * pixbuf:8.2f} ms")
    verdict = "-" if args.smoke else ("met" if ratio <= LIMIT else "NOT MET")
    print(f"  mki / gdk-pixbuf-thumbnailer          {ratio:8.2f}  (at most {LIMIT})  {verdict}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
