#!/usr/bin/python3
"""Writes converter/invisible_characters.inc, the ranges of characters that
mki escapes in the names it prints: every format character (general category
Cf), the line and paragraph separators (Zl, Zp), and every default-ignorable
code point (DerivedCoreProperties.txt), which shows as nothing: the Hangul
fillers, the combining grapheme joiner, the variation selectors. From the
Unicode data files of Debian's unicode-data package, once per Unicode
version:

    tools/invisible_characters.py [UNICODE_DATA_DIR] > converter/invisible_characters.inc

The converter's tests run it again and compare (tests/converter).
"""
import re
import sys

folder = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
points = set()
with open(f"{folder}/UnicodeData.txt", encoding="utf-8") as data:
    first = None
    for line in data:
        fields = line.split(";")
        point, name, category = int(fields[0], 16), fields[1], fields[2]
        if name.endswith(", First>"):
            first = point
            continue
        span = range(first, point + 1) if name.endswith(", Last>") else [point]
        first = None
        if category in ("Cf", "Zl", "Zp"):
            points.update(span)
with open(f"{folder}/DerivedCoreProperties.txt", encoding="utf-8") as data:
    for line in data:
        match = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*Default_Ignorable_Code_Point\b", line)
        if match:
            low = int(match.group(1), 16)
            points.update(range(low, int(match.group(2) or match.group(1), 16) + 1))
with open(f"{folder}/ReadMe.txt", encoding="utf-8", errors="replace") as readme:
    version = re.search(r"Version (\d+\.\d+\.\d+)", readme.read())

ranges = []
for point in sorted(points):
    if ranges and ranges[-1][1] == point - 1:
        ranges[-1][1] = point
    else:
        ranges.append([point, point])
print("// Made by tools/invisible_characters.py from the Unicode "
      f"{version.group(1) if version else ''} data files: do not edit.".replace("  ", " "))
print("// The first and last code point of each range, in order.")
for i in range(0, len(ranges), 4):
    print(" ".join(f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in ranges[i:i + 4]))
