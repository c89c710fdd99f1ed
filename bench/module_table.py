#!/usr/bin/env python3
"""The Windows modules' table: module_bench's results for mki.spi and
mki.sph side by side, each time as a ratio to the same process's memcpy,
the 32-bit module against the 64-bit one, and the targets. Each module may
have run several times (its host taking turns with the other's): each row
then shows the median of its runs' medians.

    module_table.py [--smoke] --out OUT_JSON --spi JSON... --sph JSON...
"""
import argparse
import json
import platform
import statistics
import sys

SETS = ("ssse3", "avx2", "avx512")
# GetPicture from memory / (zeroed block + memcpy), per kernel set.
FLOOR_LIMITS = {"ssse3": 1.5, "avx2": 1.3, "avx512": 1.5}
BITS_LIMIT = 1.25   # mki.spi / mki.sph, the same kernel set


def merged(paths):
    """One result from a module's runs: each row's median over the runs."""
    runs = []
    for path in paths:
        with open(path) as f:
            runs.append(json.load(f))
    result = dict(runs[0])
    result["runs"] = len(runs)
    rows = []
    for row in runs[0]["rows"]:
        samples = [r["microseconds"] for run in runs for r in run["rows"]
                   if r["name"] == row["name"]]
        rows.append(dict(row, microseconds=statistics.median(samples), runs=samples))
    result["rows"] = rows
    return result


def times(result):
    return {row["name"]: row["microseconds"] for row in result["rows"]}


def processor():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--out", required=True)
    parser.add_argument("--spi", nargs="+", required=True)
    parser.add_argument("--sph", nargs="+", required=True)
    args = parser.parse_args(argv)
    smoke = args.smoke
    spi, sph = merged(args.spi), merged(args.sph)
    results = [spi, sph]
    t32, t64 = times(spi), times(sph)

    print(f"\nWindows modules under Wine on {processor()}")
    for result in results:
        print(f"  {result['module']} ({result['host_bits']}-bit host) decodes with the "
              f"{result['default_kernel_set']} kernels by default; median of "
              f"{result['runs']} run(s)")
    names = [row["name"] for row in spi["rows"]]
    names += [row["name"] for row in sph["rows"] if row["name"] not in names]
    print(f"\n{'benchmark':34} {'mki.spi us':>11} {'x memcpy':>9} "
          f"{'mki.sph us':>11} {'x memcpy':>9} {'spi/sph':>8}")

    def cell(t, name):
        if name not in t:
            return f"{'-':>11} {'-':>9}"
        return f"{t[name]:11.2f} {t[name] / t['memcpy/128000']:9.2f}"

    for name in names:
        ratio = f"{t32[name] / t64[name]:8.2f}" if name in t32 and name in t64 else f"{'-':>8}"
        print(f"{name:34} {cell(t32, name)} {cell(t64, name)} {ratio}")

    targets = []
    for result, t in ((spi, t32), (sph, t64)):
        floor = t["GlobalAlloc/zeroed/128000"] + t["memcpy/128000"]
        for kernel_set in SETS:
            name = "GetPicture/memory/" + kernel_set
            if name in t:
                targets.append((f"{result['module']} {name} / (zeroed block + memcpy)",
                                t[name] / floor, FLOOR_LIMITS[kernel_set]))
    for kernel_set in ("portable",) + SETS:
        name = "GetPicture/memory/" + kernel_set
        if name in t32 and name in t64:
            targets.append((f"{name}: mki.spi / mki.sph", t32[name] / t64[name], BITS_LIMIT))

    print("\nTargets" + (" (smoke run: a few iterations, the ratios mean nothing)" if smoke else ""))
    for what, ratio, limit in targets:
        verdict = "-" if smoke else ("met" if ratio <= limit else "NOT MET")
        print(f"  {what:62} {ratio:6.2f}  (at most {limit})  {verdict}")

    with open(args.out, "w") as out:
        json.dump({"processor": processor(), "smoke": smoke, "modules": results,
                   "targets": [{"what": w, "ratio": r, "at_most": l, "met": r <= l}
                               for w, r, l in targets]}, out, indent=2)
        out.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
