#!/usr/bin/python3
"""GIMP 2.10 in batch mode exports the golden PNG's pixels through the
plug-in, as an indexed and an RGB image, each also with an opaque alpha
channel, by the procedure and by gimp-file-save (the defaults), with the
image comment as the header text: each file must equal the committed golden
file byte for byte (also when it replaces a longer file). Then every image MAKI cannot hold must be refused with
its reason, leaving no file (and a FIFO in the file's place must be refused,
not written to).

    gimp_export_test.py --plug-ins BUILD/gimp/plug-ins --work DIR --source TREE
"""
from __future__ import annotations

import os
import re
import shutil
import struct
import sys
import zlib
from pathlib import Path

from gimp_load_test import run_checks, run_gimp, scheme_string

TEXT = "十六色 sixteen"


def load(source: Path, steps: str, comment: str | None = TEXT, png: Path | None = None) -> str:
    """Scheme that loads the golden PNG (or `png`) as `image` with `drawable`,
    attaches the comment and runs the steps (which use both)."""
    png = scheme_string(str(png or source / "tests" / "fixtures" / "encode" / "sixteen.png"))
    parasite = ("" if comment is None else
                f'(gimp-image-attach-parasite image (list "gimp-comment" 1 {scheme_string(comment)}))')
    return (f"(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE {png} {png})))"
            f" (drawable (car (gimp-image-get-active-drawable image)))) {parasite} {steps})")


def with_comment(png: bytes, comment: str) -> bytes:
    """The PNG with an iTXt Comment chunk after its header: GIMP's own PNG
    loader makes the image comment of it, stored with its closing zero byte."""
    data = b"Comment\0\0\0\0\0" + comment.encode("utf-8")
    chunk = struct.pack(">I", len(data)) + b"iTXt" + data
    chunk += struct.pack(">I", zlib.crc32(chunk[4:]))
    header_end = 8 + 8 + 13 + 4
    return png[:header_end] + chunk + png[header_end:]


def save(out: Path, arguments: str = "0 0") -> str:
    path = scheme_string(str(out))
    return f"(file-maki-save RUN-NONINTERACTIVE image drawable {path} {path} {arguments})"


def check_exports(source: Path, work: Path, profile: Path) -> list[str]:
    golden = source / "tests" / "fixtures" / "encode"
    folder = work / "exported"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    out = {name: folder / f"{name}.mki" for name in
           ("indexed", "by_extension", "rgb", "rgb_alpha", "indexed_alpha", "variant_b_wide",
            "over_longer", "comment_from_png")}
    # An export over an existing longer file leaves the new file and no byte of the old.
    out["over_longer"].write_bytes(b"\xff" * 65536)
    by_extension = scheme_string(str(out["by_extension"]))
    commented = folder / "commented.png"
    commented.write_bytes(with_comment((golden / "sixteen.png").read_bytes(), TEXT))
    cases = [  # output, Scheme, golden file
        ("indexed", load(source, save(out["indexed"])), "sixteen_a.mki"),
        ("by_extension", load(source, "(gimp-file-save RUN-NONINTERACTIVE image drawable "
                                      f"{by_extension} {by_extension})"), "sixteen_a.mki"),
        ("rgb", load(source, "(gimp-image-convert-rgb image) " + save(out["rgb"])),
         "sixteen_a.mki"),
        ("rgb_alpha", load(source, "(gimp-image-convert-rgb image) (gimp-layer-add-alpha drawable) "
                                   + save(out["rgb_alpha"])), "sixteen_a.mki"),
        # Two bytes a pixel (index, alpha): read as colours, not as bare indexes.
        ("indexed_alpha", load(source, "(gimp-layer-add-alpha drawable) "
                                       + save(out["indexed_alpha"])), "sixteen_a.mki"),
        ("variant_b_wide", load(source, save(out["variant_b_wide"], "1 1"), comment=None),
         "sixteen_b_wide.mki"),
        ("over_longer", load(source, save(out["over_longer"])), "sixteen_a.mki"),
        # A comment as GIMP itself keeps it (read from a file, not attached here).
        ("comment_from_png", load(source, save(out["comment_from_png"]), comment=None,
                                  png=commented), "sixteen_a.mki"),
    ]
    run_gimp(profile, [scheme for _, scheme, _ in cases])
    failures = []
    for name, _, golden_name in cases:
        if not out[name].exists():
            failures.append(f"{name}: GIMP exported nothing")
        elif out[name].read_bytes() != (golden / golden_name).read_bytes():
            failures.append(f"{name}: the file is not {golden_name}")
    print(f"GIMP exported {len(cases)} pictures")
    return failures


def check_refusals(source: Path, work: Path, profile: Path) -> list[str]:
    folder = work / "refused"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    fifo = folder / "fifo.mki"
    os.mkfifo(fifo)
    rgb = "(gimp-image-convert-rgb image) "
    cases = [  # name, Scheme steps before the save, save arguments, comment, reason
        ("320 x 200", "(gimp-image-scale image 320 200) "
                      "(set! drawable (car (gimp-image-get-active-drawable image)))", "0 0", TEXT,
         "the picture is 320 x 200; MAKI v1 pictures are 640 x 400"),
        # One side right is not enough.
        ("640 x 200", "(gimp-image-scale image 640 200) "
                      "(set! drawable (car (gimp-image-get-active-drawable image)))", "0 0", TEXT,
         "the picture is 640 x 200; MAKI v1 pictures are 640 x 400"),
        ("17 colours", rgb + "(gimp-drawable-set-pixel drawable 5 300 3 #(1 2 3))", "0 0", TEXT,
         "the picture has more than 16 colours (the 17th first appears at x 5, y 300)"),
        ("alpha 128", rgb + "(gimp-layer-add-alpha drawable) "
                            "(gimp-drawable-set-pixel drawable 7 9 4 #(0 0 0 128))", "0 0", TEXT,
         "the picture is not opaque (the pixel at x 7, y 9 has alpha 128)"),
        ("16-bit", rgb + "(gimp-image-convert-precision image PRECISION-U16-GAMMA)", "0 0", TEXT,
         "the image is not 8-bit gamma integer"),
        ("a long comment", "", "0 0", "あいうえおかきくけこさし",
         "the header text is longer than 23 bytes"),
        ("a character read back as another", "", "0 0", "wave \u301c",
         "a character Shift_JIS cannot keep"),
        ("variant 2", "", "2 0", TEXT, "variant is 0 (A) or 1 (B)"),
        ("double width 2", "", "0 2", TEXT, "double-width 0 or 1"),
        ("double width -1", "", "0 -1", TEXT, "double-width 0 or 1"),
        ("a FIFO in the file's place", "", "0 0", TEXT, "is not a regular file"),
    ]
    commands = []
    outputs = []
    for index, (name, steps, arguments, comment, _) in enumerate(cases):
        out = fifo if name.startswith("a FIFO") else folder / f"{index}.mki"
        outputs.append(out)
        commands.append(load(source, steps + " " + save(out, arguments), comment))
    result = run_gimp(profile, commands)

    # Arguments the procedure does not take are a calling error.
    reasons = re.findall(r"Procedure execution of file-maki-save failed"
                         r"(?: on invalid input arguments)?: (.*?)\s*$",
                         result.stderr, re.MULTILINE)
    failures = []
    if len(reasons) != len(cases):
        failures.append(f"{len(reasons)} export failures reported for {len(cases)} refusals")
    for (name, _, _, _, expected), reason in zip(cases, reasons):
        if not reason.startswith("MAKI export: ") or expected not in reason:
            failures.append(f"{name}: GIMP said {reason!r}, not {expected!r}")
    for (name, *_), out in zip(cases, outputs):
        if out != fifo and out.exists():
            failures.append(f"{name}: a refused export left {out.name}")
    return failures


def main() -> int:
    return run_checks(check_exports, check_refusals)

if __name__ == "__main__":
    sys.exit(main())
