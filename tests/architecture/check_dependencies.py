#!/usr/bin/env python3
"""Fails when a source file uses a part of mki that docs/architecture.md
forbids it.

    check_dependencies.py [ROOT]

Reads every C and C++ source's quoted includes (resolved beside the file,
then from the top of the tree, as the build's include paths do), every
JavaScript file's relative imports and requires, and the system headers the
codec and the Windows-free parts name; prints one line per forbidden arrow
and exits 1 when there is any.
"""
import os
import re
import sys

# Folder prefixes to parts, longest first where they nest.
PARTS = [
    ("tests/module/spihost/", "test host"),
    ("web/bench/", "tests"),
    ("maki/", "codec"),
    ("plugin/", "module"), ("format/", "module"), ("dib/", "module"),
    ("platform/", "platform"),
    ("converter/", "converter"),
    ("wic/", "wic"),
    ("gdk-pixbuf/", "gdk-pixbuf"), ("freedesktop/", "gdk-pixbuf"),
    ("qt/", "qt"),
    ("gimp/", "gimp"),
    ("python/", "python"),
    ("npm/", "npm"),
    ("web/", "web"),
    ("debian/", "debian"),
    ("tests/", "tests"), ("bench/", "tests"), ("fuzz/", "tests"), ("tools/", "tests"),
]

FRONT_ENDS = {"wic", "gdk-pixbuf", "qt", "gimp", "python", "npm", "web"}
EVERYTHING = {part for _, part in PARTS}

# What each part may use besides itself.
ALLOWED = {
    "codec": set(),
    "module": {"codec", "platform"},
    "platform": set(),
    "converter": {"codec"},
    "test host": set(),
    "web": {"codec", "npm"},
    "debian": EVERYTHING,
    "tests": EVERYTHING,
}
for door in FRONT_ENDS - {"web"}:
    ALLOWED[door] = {"codec"}

# System headers that would tie a part to Windows or to files: the codec
# has neither, and the doors for other systems none of Windows'.
WINDOWS_HEADERS = re.compile(r"^(windows|winbase|winreg|objbase|ole2|wincodec|shlwapi|io)\.h$",
                             re.IGNORECASE)
WINDOWS_FREE = {"gdk-pixbuf", "qt", "gimp", "python", "npm", "web", "converter"}
FILE_HEADERS = re.compile(r"^(stdio\.h|cstdio|fstream|fcntl\.h|unistd\.h|sys/.*|filesystem)$")

C_SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
JS_SOURCES = (".js", ".mjs", ".cjs", ".ts")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.MULTILINE)
JS_IMPORT = re.compile(r"""(?:\bfrom\s*|\bimport\s*\(?\s*|\brequire\s*\(\s*)['"](\.{1,2}/[^'"]+)['"]""")


def part_of(path):
    for prefix, part in PARTS:
        if path.startswith(prefix):
            return part
    return None


def tracked_files(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if not d.startswith(".") and d not in ("build", "node_modules", "dist", "out")]
        for name in files:
            yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, path, target):
    """The tree path a quoted include or relative import names, or None."""
    for base in (os.path.dirname(path), ""):
        candidate = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def arrows(root, path, text):
    """(what it uses, how) for every project file or system header it names."""
    if path.endswith(C_SOURCES):
        for kind, target in INCLUDE.findall(text):
            if kind == '"' or target.startswith("maki/"):
                used = resolve(root, path, target)
                if used is not None:
                    yield used, f'#include "{target}"'
                    continue
            yield None, target
    elif path.endswith(JS_SOURCES):
        for target in JS_IMPORT.findall(text):
            used = resolve(root, path, target)
            if used is not None:
                yield used, f"import '{target}'"


def problems(root):
    for path in sorted(tracked_files(root)):
        part = part_of(path)
        if part is None or not path.endswith(C_SOURCES + JS_SOURCES):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for used, how in arrows(root, path, text):
            if used is None:
                header = how
                if part == "codec" and (WINDOWS_HEADERS.match(header) or FILE_HEADERS.match(header)):
                    yield f"{path}: the codec includes <{header}>"
                elif part in WINDOWS_FREE and WINDOWS_HEADERS.match(header):
                    yield f"{path}: {part} includes <{header}>"
                continue
            other = part_of(used)
            if other is None or other == part or other in ALLOWED.get(part, set()):
                continue
            yield f"{path}: {part} uses {other} ({how} is {used})"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    found = list(problems(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} forbidden dependencies; docs/architecture.md says which are allowed")
        return 1
    print("every include and import follows docs/architecture.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
