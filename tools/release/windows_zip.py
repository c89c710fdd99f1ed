#!/usr/bin/env python3
"""Packs the Windows release: OUT_DIR/mki-VERSION-windows.zip.

    windows_zip.py --version 1.0.0 --out dist dist/mki.spi dist/mki.sph [MODULE...]

Every MODULE goes into the zip under its own name, with its SHA-256 sum in
SHA256SUMS.txt; beside them go the read-me texts of this folder and the
repository's LICENSE. The texts get CRLF line ends, and the Japanese one a
UTF-8 byte order mark, so that Notepad on any Windows shows them right.

Two runs over the same files give the same bytes: fixed time stamps, fixed
attributes (every entry a plain file of mode 0644), a fixed order.
"""
import argparse
import hashlib
import os
import stat
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))

# Every entry's time stamp (zip keeps local time to two seconds, from 1980).
STAMP = (2026, 1, 1, 0, 0, 0)
BOM = b"\xef\xbb\xbf"


def windows_text(text, bom=False):
    lines = text.replace("\r\n", "\n").split("\n")
    body = "\r\n".join(lines).encode("utf-8")
    return (BOM if bom else b"") + body


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def entries(version, modules):
    """(name in the zip, bytes), in the order they are written."""
    out = []
    sums = []
    for path in modules:
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        out.append((name, data))
        sums.append(f"{hashlib.sha256(data).hexdigest()}  {name}\n")
    for name, bom in (("README-ja.txt", True), ("README-en.txt", False)):
        text = read_text(os.path.join(HERE, name)).replace("@VERSION@", version)
        out.append((name, windows_text(text, bom)))
    out.append(("LICENSE.txt", windows_text(read_text(os.path.join(TOP, "LICENSE")))))
    out.append(("SHA256SUMS.txt", windows_text("".join(sums))))
    return out


def write_zip(path, folder, items):
    temporary = path + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, data in items:
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time=STAMP)
            # Unix attributes, so that unzip makes each a plain file that
            # its owner may write and everyone read, whatever the umask
            # of the machine that packed it.
            info.create_system = 3
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data, compresslevel=9)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--version", required=True, help="the release's version, e.g. 1.0.0")
    parser.add_argument("--out", required=True, help="folder to write the zip to")
    parser.add_argument("modules", nargs="+", help="the DLLs to ship (mki.spi, mki.sph, ...)")
    args = parser.parse_args()
    names = [os.path.basename(m) for m in args.modules]
    if len(set(names)) != len(names):
        sys.exit(f"windows_zip.py: two modules of one name: {' '.join(names)}")
    folder = f"mki-{args.version}-windows"
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, folder + ".zip")
    write_zip(path, folder, entries(args.version, args.modules))
    print(path)


if __name__ == "__main__":
    main()
