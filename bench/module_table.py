#!/usr/bin/env python3
"""The Windows modules' table: module_bench's results for mki.spi and
mki.sph side by side, each row in microseconds and core cycles and as a
ratio to the same process's memcpy, the 32-bit module against the 64-bit
one, and the targets. Each module runs in several processes (its host
taking turns with the other's), each process timing min-of-N: a row shows
its median over the processes and its spread (largest minus smallest, over
the median), and each target its median ratio of cycles, its spread and
the ratio in each process; the verdict is on the median. The N-th process
of mki.spi is compared with the N-th of mki.sph, which ran after it.

    module_table.py [--smoke] [--doc FILE] --out OUT_JSON --spi JSON... --sph JSON...

--doc: the processor, the rows and the targets go into FILE between its
lines DOC_BEGIN and DOC_END.
"""
import argparse
import json
import statistics
import sys

SETS = ("ssse3", "avx2", "avx512")
# GetPicture from memory / (zeroed block + memcpy), per kernel set.
FLOOR_LIMITS = {"ssse3": 1.5, "avx2": 1.3, "avx512": 1.5}
BITS_LIMIT = 1.25   # mki.spi / mki.sph, the same kernel set
MEMCPY = "memcpy/128000"
ZEROED = "GlobalAlloc/zeroed/128000"
CHAIN = "add chain"
DOC_BEGIN = "<!-- Wine rows: written by bench/module_bench.sh from here -->"
DOC_END = "<!-- Wine rows: to here -->"


def load(paths):
    """A module's processes, each as {row name: row}, and the first's header."""
    runs = []
    for path in paths:
        with open(path) as f:
            runs.append(json.load(f))
    processes = [{row["name"]: row for row in run["rows"]} for run in runs]
    return runs[0], runs, processes


def spread(values):
    median = statistics.median(values)
    return (max(values) - min(values)) / median if median > 0 else 0.0


def ratio_of(pairs):
    """Median, spread and per-process values of (numerator, denominator) cycles."""
    values = [top / bottom for top, bottom in pairs]
    return {"median": statistics.median(values), "spread": spread(values), "values": values}


def processor_name(header):
    p = header["processor"]
    return (f"{p['vendor']} {p['brand']}, family {p['family']} model {p['model']} "
            f"stepping {p['stepping']}")


def row_figures(processes, name):
    """Median microseconds, median cycles, spread of cycles; None if not run."""
    found = [p[name] for p in processes if name in p]
    if len(found) != len(processes):
        return None
    cycles = [r["cycles"] for r in found]
    return (statistics.median(r["microseconds"] for r in found), statistics.median(cycles),
            spread(cycles))


def targets_of(spi, sph):
    targets = []
    for (header, _, processes) in (spi, sph):
        for kernel_set in SETS:
            name = "GetPicture/memory/" + kernel_set
            if all(name in p for p in processes):
                pairs = [(p[name]["cycles"], p[ZEROED]["cycles"] + p[MEMCPY]["cycles"])
                         for p in processes]
                targets.append((f"{header['module']} {name} / (zeroed block + memcpy)",
                                ratio_of(pairs), FLOOR_LIMITS[kernel_set]))
    if len(spi[2]) == len(sph[2]):
        for kernel_set in ("portable",) + SETS:
            name = "GetPicture/memory/" + kernel_set
            if all(name in p for p in spi[2] + sph[2]):
                pairs = [(a[name]["cycles"], b[name]["cycles"]) for a, b in zip(spi[2], sph[2])]
                targets.append((f"{name}: mki.spi / mki.sph", ratio_of(pairs), BITS_LIMIT))
    return targets


def heading(spi, sph):
    lines = [f"Processor (CPUID): {processor_name(spi[0])}"]
    for header, runs, _ in (spi, sph):
        cores = ", ".join(str(run["core"]) for run in runs)
        lines.append(f"{header['module']} ({header['host_bits']}-bit host) decodes with the "
                     f"{header['default_kernel_set']} kernels by default; min-of-"
                     f"{header['rounds']} rounds in each of {len(runs)} processes "
                     f"(pinned to core {cores})")
    lines.append("Figures are the medians over the processes, ratios of core cycles")
    return lines


def names_of(spi, sph):
    names = [name for name in spi[2][0] if name != CHAIN]
    return names + [name for name in sph[2][0] if name not in names and name != CHAIN]


def write_doc(path, spi, sph, targets):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    begin, end = text.find(DOC_BEGIN), text.find(DOC_END)
    if begin < 0 or end < begin:
        return False
    md = [DOC_BEGIN, ""]
    md += [line + ".  " for line in heading(spi, sph)]
    md += ["", "| row | `mki.spi` µs | cycles | × memcpy | spread | `mki.sph` µs | cycles | "
           "× memcpy | spread | spi / sph |",
           "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name in names_of(spi, sph):
        cells = []
        figures = []
        for module in (spi, sph):
            f = row_figures(module[2], name)
            memcpy = row_figures(module[2], MEMCPY)
            figures.append(f)
            if f is None:
                cells += ["-"] * 4
            else:
                cells += [f"{f[0]:.2f}", f"{f[1]:.0f}", f"{f[1] / memcpy[1]:.2f}",
                          f"{100 * f[2]:.1f} %"]
        bits = (f"{figures[0][1] / figures[1][1]:.2f}"
                if figures[0] is not None and figures[1] is not None else "-")
        md.append(f"| {name} | " + " | ".join(cells) + f" | {bits} |")
    md += ["", "| target | ratio | limit | verdict | spread | the three processes |",
           "|---|---:|---:|---|---:|---|"]
    for what, ratio, limit in targets:
        verdict = "met" if ratio["median"] <= limit else "**not met**"
        values = ", ".join(f"{v:.2f}" for v in ratio["values"])
        md.append(f"| {what} | {ratio['median']:.2f} | <= {limit:.2f} | {verdict} | "
                  f"{100 * ratio['spread']:.1f} % | {values} |")
    md.append("")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:begin] + "\n".join(md) + "\n" + text[end:])
    return True


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--out", required=True)
    parser.add_argument("--doc")
    parser.add_argument("--spi", nargs="+", required=True)
    parser.add_argument("--sph", nargs="+", required=True)
    args = parser.parse_args(argv)
    spi, sph = load(args.spi), load(args.sph)

    print("\nWindows modules under Wine")
    for line in heading(spi, sph):
        print("  " + line)
    print(f"\n{'row':28} {'mki.spi us':>11} {'cycles':>9} {'x memcpy':>8} {'spread':>7}"
          f" {'mki.sph us':>11} {'cycles':>9} {'x memcpy':>8} {'spread':>7} {'spi/sph':>8}")
    for name in names_of(spi, sph):
        line, figures = f"{name:28}", []
        for module in (spi, sph):
            f = row_figures(module[2], name)
            figures.append(f)
            if f is None:
                line += f" {'-':>11} {'-':>9} {'-':>8} {'-':>7}"
            else:
                memcpy = row_figures(module[2], MEMCPY)[1]
                line += f" {f[0]:11.2f} {f[1]:9.0f} {f[1] / memcpy:8.2f} {100 * f[2]:6.1f}%"
        if figures[0] is not None and figures[1] is not None:
            line += f" {figures[0][1] / figures[1][1]:8.2f}"
        print(line)

    targets = targets_of(spi, sph)
    print("\nTargets" + (" (smoke run: three rounds, the ratios mean nothing)" if args.smoke
                         else " (median of the processes; spread: largest minus smallest, "
                              "over the median)"))
    for what, ratio, limit in targets:
        verdict = "-" if args.smoke else ("met" if ratio["median"] <= limit else "NOT MET")
        values = ", ".join(f"{v:.2f}" for v in ratio["values"])
        print(f"  {what:58} {ratio['median']:6.2f}  (at most {limit})  {verdict:7}  "
              f"spread {100 * ratio['spread']:4.1f}%  ({values})")

    with open(args.out, "w") as out:
        json.dump({"processor": processor_name(spi[0]), "smoke": args.smoke,
                   "modules": [{"module": m[0]["module"], "runs": m[1]} for m in (spi, sph)],
                   "targets": [{"what": w, "ratio": r["median"], "spread": r["spread"],
                                "per_process": r["values"], "at_most": l,
                                "met": r["median"] <= l} for w, r, l in targets]},
                  out, indent=2)
        out.write("\n")
    if args.doc and not args.smoke and not write_doc(args.doc, spi, sph, targets):
        print(f"module_table.py: no lines {DOC_BEGIN!r} ... {DOC_END!r} in {args.doc}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
