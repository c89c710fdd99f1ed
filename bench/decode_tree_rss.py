#!/usr/bin/env python3
"""The peak memory of `mki decode -r` on trees of many pictures: 10,000 and
100,000 files (hard links to one small picture, a thousand to a folder, as
collections are kept), decoded into thumbnails in another folder. The walk
hands each folder's pictures to the workers as it goes, so the peak stays
flat however many files there are; the verdict compares the two trees.

    decode_tree_rss.py [--smoke] MKI PICTURE.mki
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

PER_FOLDER = 1000
# The larger tree may take this much more memory than the smaller at most.
GROWTH_LIMIT_MIB = 4.0


def make_tree(root, picture, files):
    # A file system allows some 65,000 links to a file: a copy of the
    # picture for each folder's thousand.
    for i in range(files):
        folder = os.path.join(root, f"{i // PER_FOLDER:04}")
        if i % PER_FOLDER == 0:
            os.makedirs(folder)
            source = os.path.join(folder, "picture")
            shutil.copyfile(picture, source)
        os.link(source, os.path.join(folder, f"{i % PER_FOLDER:04}.mki"))


def peak_rss_mib(command):
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"decode_tree_rss: {' '.join(command)} failed: {process.stderr.read().decode()}")
    return usage.ru_maxrss / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smoke", action="store_true", help="trees of 1,000 and 2,000 files")
    parser.add_argument("mki")
    parser.add_argument("picture")
    args = parser.parse_args()
    sizes = (1000, 2000) if args.smoke else (10000, 100000)
    work = tempfile.mkdtemp(prefix="mki-tree-")
    try:
        picture = os.path.join(work, "picture.mki")
        shutil.copyfile(args.picture, picture)
        peaks = []
        for files in sizes:
            tree = os.path.join(work, f"tree-{files}")
            out = os.path.join(work, f"out-{files}")
            make_tree(tree, picture, files)
            peaks.append(peak_rss_mib([args.mki, "decode", "-q", "-r", tree, "-d", out,
                                       "--size", "8"]))
            print(f"mki decode -r, {files:>7,} files: peak RSS {peaks[-1]:6.1f} MiB")
            shutil.rmtree(tree)
            shutil.rmtree(out)
        growth = peaks[-1] - peaks[0]
        verdict = "flat" if growth <= GROWTH_LIMIT_MIB else "GROWS"
        print(f"decode_tree_rss: {growth:+.1f} MiB from {sizes[0]:,} to {sizes[-1]:,} files: {verdict}")
        return 0 if verdict == "flat" else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
