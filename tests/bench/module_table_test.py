#!/usr/bin/env python3
"""bench/module_table.py on hand-made results of three processes a module:
the targets are ratios of cycles (not microseconds), taken process by
process with the N-th process of mki.spi against the N-th of mki.sph,
judged on their median, and the table goes between the document's markers
and nowhere else."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "..", "bench", "module_table.py")
sys.path.insert(0, os.path.dirname(TABLE))
import module_table  # noqa: E402

BEGIN, END = module_table.DOC_BEGIN, module_table.DOC_END


def result(module, bits, core, rows):
    """rows: {name: (microseconds, cycles)}."""
    return {"module": module, "host_bits": bits, "core": core, "rounds": 2000,
            "processor": {"vendor": "GenuineIntel", "brand": "Test CPU", "family": 6,
                          "model": 183, "stepping": 1},
            "default_kernel_set": "avx2", "smoke": False,
            "rows": [{"name": n, "microseconds": us, "cycles": c, "rounds": 2000,
                      "output_offset": -1} for n, (us, c) in rows.items()]}


def rows(portable_cycles, portable_us=100.0):
    return {"add chain": (6.0, 20000), "memcpy/128000": (2.5, 8000),
            "GlobalAlloc/zeroed/128000": (37.0, 120000),
            "GetPicture/memory/portable": (portable_us, portable_cycles),
            "GetPicture/memory/avx2": (50.0, 163000)}


class ModuleTableTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "w") as f:
            json.dump(data, f)
        return path

    def run_table(self, spi, sph, doc=None):
        spi_paths = [self.write(f"spi-{i}.json", r) for i, r in enumerate(spi)]
        sph_paths = [self.write(f"sph-{i}.json", r) for i, r in enumerate(sph)]
        out = os.path.join(self.dir.name, "out.json")
        command = [sys.executable, TABLE, "--out", out, "--spi", *spi_paths, "--sph", *sph_paths]
        if doc is not None:
            command += ["--doc", doc]
        done = subprocess.run(command, capture_output=True, text=True)
        targets = None
        if os.path.exists(out):
            with open(out) as f:
                targets = {t["what"]: t for t in json.load(f)["targets"]}
        return done, targets

    def test_ratios_are_of_cycles_process_by_process_judged_on_the_median(self):
        # Cycles per process 1.30, 1.26, 1.20: median 1.26, not met. The
        # microseconds (all equal) would give 1.00, the medians of each
        # module's cycles 1.30, and sorted figures paired 1.20, 1.30, 1.26.
        spi = [result("mki.spi", 32, 1, rows(c)) for c in (130000, 138600, 120000)]
        sph = [result("mki.sph", 64, 2, rows(c)) for c in (100000, 110000, 100000)]
        done, targets = self.run_table(spi, sph)
        self.assertEqual(done.returncode, 0, done.stderr)
        target = targets["GetPicture/memory/portable: mki.spi / mki.sph"]
        self.assertEqual([round(v, 2) for v in target["per_process"]], [1.30, 1.26, 1.20])
        self.assertAlmostEqual(target["ratio"], 1.26, places=2)
        self.assertAlmostEqual(target["spread"], (1.30 - 1.20) / 1.26, places=2)
        self.assertFalse(target["met"])
        floor = targets["mki.spi GetPicture/memory/avx2 / (zeroed block + memcpy)"]
        self.assertAlmostEqual(floor["ratio"], 163000 / 128000, places=4)
        self.assertTrue(floor["met"])

    def test_table_goes_between_the_markers_only(self):
        doc = os.path.join(self.dir.name, "doc.md")
        with open(doc, "w", encoding="utf-8") as f:
            f.write(f"# Before\n\n{BEGIN}\nan old table\n{END}\n\nAfter.\n")
        spi = [result("mki.spi", 32, 1, rows(124000)) for _ in range(3)]
        sph = [result("mki.sph", 64, 2, rows(100000)) for _ in range(3)]
        for _ in range(2):  # a second run replaces the first's table
            done, _ = self.run_table(spi, sph, doc)
            self.assertEqual(done.returncode, 0, done.stderr)
        with open(doc, encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith(f"# Before\n\n{BEGIN}\n"))
        self.assertTrue(text.endswith(f"{END}\n\nAfter.\n"))
        self.assertNotIn("an old table", text)
        self.assertEqual(text.count(BEGIN), 1)
        self.assertIn("Processor (CPUID): GenuineIntel Test CPU, family 6 model 183 stepping 1",
                      text)
        self.assertIn("| GetPicture/memory/portable: mki.spi / mki.sph | 1.24 | <= 1.25 | met | "
                      "0.0 % | 1.24, 1.24, 1.24 |", text)

    def test_a_document_without_markers_fails_and_is_left_alone(self):
        doc = os.path.join(self.dir.name, "doc.md")
        with open(doc, "w", encoding="utf-8") as f:
            f.write("no markers\n")
        spi = [result("mki.spi", 32, 1, rows(124000))]
        sph = [result("mki.sph", 64, 2, rows(100000))]
        done, _ = self.run_table(spi, sph, doc)
        self.assertEqual(done.returncode, 1)
        with open(doc, encoding="utf-8") as f:
            self.assertEqual(f.read(), "no markers\n")


if __name__ == "__main__":
    unittest.main()
