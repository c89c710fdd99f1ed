#!/usr/bin/env python3
"""Plants one fault at a time in the sources and runs the tests that cover
the file; a fault the tests miss is a survivor.

    tests/mutation/mutate.py FAULTS [--only AREA]... [--id ID]... [--logs DIR]

FAULTS is a text file of blocks separated by blank lines:

    id: gdk-clamp
    area: gdk-pixbuf
    file: gdk-pixbuf/io-mki.c
    find: gsize taken = MIN((gsize)size, room);
    put: gsize taken = size;
    equivalent: why (optional: a fault that changes no behaviour)

`find` must occur exactly once in the file; `put` replaces it. A fault in
code that more than one build holds may name several areas (`area: wic64
wic32`): it is planted and tested once for each, and counted in each. Each
area names its build and test commands in the [areas] block at the top:

    [areas]
    gdk-pixbuf = cmake --build build/desktop -j4 ;; ctest --test-dir build/desktop -R '^pixbuf\.'

The part before ";;" builds, the part after tests. A fault is caught when
the tests fail; one that does not build is no fault a test could catch and
is reported as "nobuild". The source is restored after every fault, also
on Ctrl-C. Not part of ./test.sh: a full run takes an hour or more.
"""
import argparse
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]


def parse(text):
    areas, faults, block = {}, [], {}
    section = None
    for line in text.splitlines() + [""]:
        if line.startswith("#"):
            continue
        if line.strip() == "[areas]":
            section = "areas"
            continue
        if section == "areas":
            if not line.strip():
                section = None
                continue
            name, command = line.split("=", 1)
            areas[name.strip()] = command.strip()
            continue
        if not line.strip():
            if block:
                faults.append(block)
                block = {}
            continue
        key, value = line.split(":", 1)
        value = value.strip()
        # A backslash-n in find/put stands for a line break.
        block[key.strip()] = value.replace("\\n", "\n") if key.strip() in ("find", "put") else value
    return areas, faults


def run(command, log):
    with open(log, "w") as out:
        return subprocess.run(command, shell=True, cwd=ROOT, stdout=out,
                              stderr=subprocess.STDOUT).returncode


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("faults")
    parser.add_argument("--only", action="append", help="only this area (may be given more than once)")
    parser.add_argument("--id", action="append", help="only these faults")
    parser.add_argument("--logs", default="build/mutation")
    args = parser.parse_args()
    areas, faults = parse(pathlib.Path(args.faults).read_text())
    logs = ROOT / args.logs
    logs.mkdir(parents=True, exist_ok=True)
    results = []
    # One run per fault and area it names.
    runs = [dict(fault, area=area) for fault in faults for area in fault["area"].split()]
    for fault in runs:
        if args.only and fault["area"] not in args.only:
            continue
        if args.id and fault["id"] not in args.id:
            continue
        path = ROOT / fault["file"]
        original = path.read_text()
        if original.count(fault["find"]) != 1:
            print(f"{fault['id']}: 'find' occurs {original.count(fault['find'])} times", flush=True)
            results.append((fault, "invalid"))
            continue
        started = time.monotonic()
        try:
            path.write_text(original.replace(fault["find"], fault["put"]))
            build, test = areas[fault["area"]].split(";;")
            log = logs / f"{fault['id']}.{fault['area']}.log"
            status = None if run(build, log) != 0 else run(test, log.with_suffix(".test.log"))
        finally:
            path.write_text(original)
        if status is None:
            verdict = "nobuild"
        elif "equivalent" in fault:
            verdict = "equivalent" if status == 0 else "caught"
        else:
            verdict = "caught" if status != 0 else "SURVIVED"
        print(f"{fault['id']:28} {fault['area']:12} {verdict:10} {time.monotonic() - started:6.0f} s",
              flush=True)
        results.append((fault, verdict))
    # Rebuild the untouched sources, so no mutant stays in a build folder.
    for area in sorted({fault["area"] for fault, _ in results}):
        run(areas[area].split(";;")[0], logs / f"restore-{area}.log")
    print()
    print(f"{'area':12} {'planted':>7} {'caught':>6} {'equiv':>5} survivors")
    for area in sorted({fault["area"] for fault, _ in results}):
        mine = [(f, v) for f, v in results if f["area"] == area]
        caught = sum(v == "caught" for _, v in mine)
        equivalent = sum(v == "equivalent" for _, v in mine)
        survivors = [f["id"] for f, v in mine if v == "SURVIVED"]
        print(f"{area:12} {len(mine):7} {caught:6} {equivalent:5} {' '.join(survivors)}")
    return 1 if any(v in ("SURVIVED", "invalid", "nobuild") for _, v in results) else 0


if __name__ == "__main__":
    sys.exit(main())
