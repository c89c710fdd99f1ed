#!/usr/bin/env python3
"""Packs the Windows release: OUT_DIR/mki-VERSION-windows.zip.

    windows_zip.py --version 1.0.0 --out dist [--report-address TEXT] dist/mki.spi [MODULE...]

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


def read_me(name, version, report_address=""):
    """A read-me with its version, and with its report lines (those marked
    @IF_REPORT@) only when there is an address to send reports to."""
    lines = []
    for line in read_text(os.path.join(HERE, name)).split("\n"):
        if line.startswith("@IF_REPORT@"):
            if not report_address:
                continue
            line = line[len("@IF_REPORT@"):].replace("@REPORT_ADDRESS@", report_address)
        lines.append(line.replace("@VERSION@", version))
    return "\n".join(lines)


def entries(version, modules, report_address=""):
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
        out.append((name, windows_text(read_me(name, version, report_address), bom)))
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
    parser.add_argument("--report-address", default="",
                        help="where users report problems (empty: the read-mes say nothing)")
    parser.add_argument("modules", nargs="+", help="the DLLs to ship (mki.spi, mki.sph, ...)")
    args = parser.parse_args()
    names = [os.path.basename(m) for m in args.modules]
    if len(set(names)) != len(names):
        sys.exit(f"windows_zip.py: two modules of one name: {' '.join(names)}")
    folder = f"mki-{args.version}-windows"
    os.makedirs(args.out, exist_ok=True)
    path = os.path.join(args.out, folder + ".zip")
    write_zip(path, folder, entries(args.version, args.modules, args.report_address))
    print(path)


if __name__ == "__main__":
    main()
