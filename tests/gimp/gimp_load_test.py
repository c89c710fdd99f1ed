#!/usr/bin/python3
"""GIMP 2.10 in batch mode opens every sample and fixture through the
plug-in (one copy without its extension, found by the "MAKI01" magic) and
exports it as PNG and XCF; each PNG must equal the golden picture in pixels,
colour map and comment (one copy of a fixture holds bad bytes in its header
text, whose comment is given here), and each XCF must hold that comment as
GIMP keeps its own, zero-terminated, and no comment at all for an empty text.
Damaged files must fail with libmaki's reason and leave no image behind;
files without an extension that only look like MAKI v1 must be claimed by
no plug-in.

    gimp_load_test.py --plug-ins BUILD/gimp/plug-ins --work DIR --source TREE

GIMP runs with a throwaway profile in DIR (GIMP2_DIRECTORY), whose gimprc
puts the build's plug-in folder before GIMP's own: of two plug-ins with one
name GIMP runs the first it finds, so an installed file-maki never answers
for the built one, and the profile's pluginrc must say GIMP ran the built one.
"""
from __future__ import annotations

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

from PIL import Image

GIMP = shutil.which("gimp-console-2.10") or shutil.which("gimp-console") or "gimp"
PROFILE_FOLDERS = ["brushes", "dynamics", "fonts", "gradients", "palettes", "patterns",
                   "tool-presets", "mypaint-brushes"]


def scheme_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def make_profile(work: Path, plug_ins: Path) -> Path:
    profile = work / "profile"
    shutil.rmtree(profile, ignore_errors=True)
    for folder in PROFILE_FOLDERS:
        (profile / folder).mkdir(parents=True)
    (profile / "gimprc").write_text(
        f'(plug-in-path "{plug_ins.resolve()}:${{gimp_plug_in_dir}}/plug-ins")\n')
    return profile


def plug_in_that_ran(profile: Path) -> str | None:
    """The program GIMP registered file-maki-load from, as its pluginrc says."""
    pluginrc = profile / "pluginrc"
    if not pluginrc.exists():
        return None
    for definition in pluginrc.read_text(errors="replace").split("(plug-in-def ")[1:]:
        if '(proc-def "file-maki-load"' in definition:
            return definition.split('"')[1]
    return None


def check_plug_in_is_built(profile: Path, plug_ins: Path) -> list[str]:
    built = (plug_ins / "file-maki" / "file-maki").resolve()
    ran = plug_in_that_ran(profile)
    print(f"exercised: GIMP plug-in {ran}")
    if ran is None:
        return ["GIMP registered no file-maki-load"]
    if Path(ran).resolve() != built:
        return [f"GIMP ran the plug-in {ran}, not the one built, {built}"]
    return []


def run_gimp(profile: Path, commands: list[str]) -> subprocess.CompletedProcess:
    arguments = [GIMP, "-i", "-d", "-f", "--no-splash"]
    for command in commands + ["(gimp-quit 0)"]:
        arguments += ["-b", command]
    env = dict(os.environ, GIMP2_DIRECTORY=str(profile), LC_ALL="C.UTF-8")
    result = subprocess.run(arguments, env=env, capture_output=True, text=True, timeout=300)
    sys.stderr.write(result.stderr)
    return result


EXPORT = """(define (mki-export in out xcf)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (gimp-message (string-append "layer opacity "
                                 (number->string (car (gimp-layer-get-opacity drawable)))))
    (file-png-save2 RUN-NONINTERACTIVE image drawable out out 0 9 0 0 0 0 0 1 0)
    (gimp-xcf-save 0 image drawable xcf xcf)
    (gimp-image-delete image)))"""


def xcf_parasites(xcf: bytes) -> dict[bytes, bytes]:
    """The image's parasites in a GIMP XCF file, name to data, as stored."""
    if not xcf.startswith(b"gimp xcf "):
        raise ValueError("not an XCF file")
    version = xcf[9:13]  # "file", or "v001" and on: precision follows the size from v004
    offset = 14 + 12 + (4 if version != b"file" and int(version[1:]) >= 4 else 0)
    parasites = {}
    while True:
        kind, length = struct.unpack_from(">II", xcf, offset)
        offset += 8
        if kind == 0:  # the end of the image's properties
            return parasites
        if kind == 21:  # its parasites: name with its zero, flags, size, data
            at = offset
            while at < offset + length:
                (name_length,) = struct.unpack_from(">I", xcf, at)
                name = xcf[at + 4:at + 3 + name_length]
                _, size = struct.unpack_from(">II", xcf, at + 4 + name_length)
                at += 12 + name_length
                parasites[name] = xcf[at:at + size]
                at += size
        offset += length


def check_loads(source: Path, work: Path, profile: Path) -> list[str]:
    golden = source / "tests" / "fixtures" / "golden"
    inputs = {path.stem: path for folder in ("samples", "tests/fixtures")
              for path in sorted((source / folder).glob("*.mki"))}
    nameless = work / "no_extension"
    shutil.copyfile(inputs["interference_rings"], nameless)
    # The gradient with bytes that have no character in its header text: 0x80,
    # a valid pair (U+3042) and a lone lead byte at the end.
    bad_text = work / "bad_text.mki"
    gradient = inputs["gradient_a"].read_bytes()
    bad_text.write_bytes(gradient[:8] + b"a\x80\x82\xa0\x81".ljust(23, b"\0") + gradient[31:])
    # Header texts of no byte (no comment at all) and of one byte.
    no_text = work / "no_text.mki"
    no_text.write_bytes(gradient[:8] + bytes(23) + gradient[31:])
    one_byte = work / "one_byte_text.mki"
    one_byte.write_bytes(gradient[:8] + b"Z".ljust(23, b"\0") + gradient[31:])
    cases = [(name, path, None) for name, path in inputs.items()] + [
        ("interference_rings", nameless, None), ("gradient_a", bad_text, "a\ufffd\u3042\ufffd"),
        ("gradient_a", no_text, ""), ("gradient_a", one_byte, "Z")]
    outputs = work / "png"
    shutil.rmtree(outputs, ignore_errors=True)
    outputs.mkdir()

    # One batch command: a definition lasts only for the command it is in.
    exports = []
    exported = []
    for index, (name, path, comment) in enumerate(cases):
        out = outputs / f"{index:02d}_{name}.png"
        exported.append((name, path, comment, out))
        exports.append(f"(mki-export {scheme_string(str(path))} {scheme_string(str(out))} "
                       f"{scheme_string(str(out.with_suffix('.xcf')))})")
    result = run_gimp(profile, ["(begin " + EXPORT + " " + " ".join(exports) + ")"])

    failures = []
    # A layer the picture is seen through would show it faded over the canvas.
    opacities = re.findall(r"layer opacity (\S+)", result.stderr)
    if len(opacities) != len(exported) or any(float(value) != 100 for value in opacities):
        failures.append(f"layer opacities {opacities}, not 100 for each of {len(exported)} pictures")
    for name, path, comment, out in exported:
        if not out.exists():
            failures.append(f"{path.name}: GIMP exported nothing")
            continue
        with Image.open(out) as got, Image.open(golden / f"{name}.png") as want:
            problems = []
            if (got.mode, got.size) != ("P", (640, 400)):
                problems.append(f"{got.mode} {got.size}, not a 640 x 400 indexed picture")
            elif got.getpalette()[:48] != want.getpalette()[:48] or len(got.getpalette()) != 48:
                problems.append("its colour map is not the 16 golden colours")
            elif got.tobytes() != want.tobytes():
                problems.append("its pixels differ from the golden picture")
            comment = want.info.get("Title") if comment is None else comment or None
            if got.info.get("Comment") != comment:
                problems.append(f"comment {got.info.get('Comment')!r}, not {comment!r}")
            xcf = out.with_suffix(".xcf")
            want_kept = None if comment is None else comment.encode() + b"\0"
            if not xcf.exists():
                problems.append("GIMP saved no XCF")
            elif (kept := xcf_parasites(xcf.read_bytes()).get(b"gimp-comment")) != want_kept:
                problems.append(f"the XCF's comment parasite is {kept!r}, not {want_kept!r}")
            failures += [f"{path.name}: {problem}" for problem in problems]
    print(f"GIMP opened and exported {len(exported)} pictures")
    return failures


def check_damaged(source: Path, work: Path, profile: Path) -> list[str]:
    gradient = (source / "tests" / "fixtures" / "gradient_a.mki").read_bytes()
    folder = work / "damaged"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    truncated = "MAKI picture: the data ends before the picture does"
    unclaimed = "Unknown file type"
    cases = [
        ("truncated.mki", gradient[:30000], truncated),
        ("header_only", gradient[:40], truncated),
        # No other format's magic: GIMP goes by the extension.
        ("later_version.mki", b"MAKI02A " + gradient[8:], "MAKI picture: not a MAKI v1 picture"),
        # Without an extension only the whole signature is MAKI v1's.
        ("later_version", b"MAKI02A " + gradient[8:], unclaimed),
        ("signature_cut", b"MAKI0", unclaimed),
    ]
    # A FIFO no one writes to: refused at once, never waited on. GIMP itself
    # would wait on it to sniff its magic, so the plug-in is called directly.
    fifo = folder / "fifo.mki"
    os.mkfifo(fifo)
    cases.append(("fifo.mki", None, f"'{fifo}' is not a regular file"))
    commands = []
    for name, data, _ in cases:
        if data is not None:
            (folder / name).write_bytes(data)
        path = scheme_string(str(folder / name))
        procedure = "gimp-file-load" if data is not None else "file-maki-load"
        commands.append(f"({procedure} RUN-NONINTERACTIVE {path} {path})")
    commands.append('(gimp-message (string-append "open images: " '
                    '(number->string (car (gimp-image-list)))))')
    result = run_gimp(profile, commands)

    reasons = re.findall(r"Procedure execution of (?:gimp-file-load|file-maki-load) failed: (.*?)\s*$",
                         result.stderr, re.MULTILINE)
    failures = []
    if len(reasons) != len(cases):
        failures.append(f"{len(reasons)} load failures reported for {len(cases)} damaged files")
    for (name, _, expected), reason in zip(cases, reasons):
        if reason != expected:
            failures.append(f"{name}: GIMP said {reason!r}, not {expected!r}")
    if "open images: 0" not in result.stderr:
        failures.append("a damaged file left an image open")
    return failures


def run_checks(first, second) -> int:
    """Runs GIMP's checks in one throwaway profile: `first`, then that the
    plug-in which ran is the built one, then `second`."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--plug-ins", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    args = parser.parse_args()
    args.work.mkdir(parents=True, exist_ok=True)
    profile = make_profile(args.work, args.plug_ins)
    failures = first(args.source, args.work, profile)
    failures += check_plug_in_is_built(profile, args.plug_ins)
    failures += second(args.source, args.work, profile)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


def main() -> int:
    return run_checks(check_loads, check_damaged)

if __name__ == "__main__":
    sys.exit(main())
