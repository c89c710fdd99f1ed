"""What the suite's wheel and sdist hold (MKI_PYTHON_WHEEL, MKI_PYTHON_SDIST:
the files `python -m build` made of a copy of the tree)."""
from __future__ import annotations

import os
import platform
import subprocess
import tarfile
import tempfile
import zipfile
from pathlib import Path

import pytest

from conftest import ROOT

DIST_INFO = "pillow_maki-1.0.0.dist-info"
WHEEL_FILES = {
    "pillow_maki/__init__.py", "pillow_maki/_library.py", "pillow_maki/pillow.py",
    "pillow_maki/py.typed", "pillow_maki/libmaki.so.1",
    f"{DIST_INFO}/LICENSE", f"{DIST_INFO}/METADATA", f"{DIST_INFO}/WHEEL",
    f"{DIST_INFO}/top_level.txt", f"{DIST_INFO}/RECORD",
}


def built(variable: str) -> Path:
    if not os.environ.get(variable):
        pytest.skip(f"{variable} names no built file (./test.sh python sets it)")
    return Path(os.environ[variable])


def test_wheel_holds_the_package_one_shared_object_and_the_licence(tmp_path) -> None:
    wheel = built("MKI_PYTHON_WHEEL")
    assert wheel.name == f"pillow_maki-1.0.0-py3-none-linux_{platform.machine()}.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert names == WHEEL_FILES
        assert archive.read(f"{DIST_INFO}/LICENSE") == (ROOT / "LICENSE").read_bytes()
        wheel_info = archive.read(f"{DIST_INFO}/WHEEL").decode()
        metadata = archive.read(f"{DIST_INFO}/METADATA").decode()
        # No path of the machine that built it, in any file (the wheel is
        # built from the unpacked sdist in a temporary folder).
        build_paths = {str(ROOT), str(wheel.parent.parent), os.path.expanduser("~"),
                       tempfile.gettempdir(), "build-via-sdist", "temp.linux"}
        for name in names:
            data = archive.read(name)
            for path in build_paths:
                assert path.encode() not in data, f"{name} names {path}"
        library = tmp_path / "libmaki.so.1"
        library.write_bytes(archive.read("pillow_maki/libmaki.so.1"))
    assert "Root-Is-Purelib: false" in wheel_info and "Tag: py3-none-linux_" in wheel_info
    assert "Name: pillow-maki\n" in metadata and "License: MIT" in metadata
    assert "Provides-Extra: pillow" in metadata and "Requires-Dist: Pillow" in metadata
    dynamic = subprocess.run(["readelf", "--dynamic", "--dyn-syms", "--wide", str(library)],
                             capture_output=True, text=True, check=True).stdout
    assert "Library soname: [libmaki.so.1]" in dynamic
    needed = {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
    assert needed <= {"libc.so.6", "libm.so.6", "libgcc_s.so.1", "libstdc++.so.6"}
    exported = {fields[7].split("@")[0] for fields in (line.split() for line in dynamic.splitlines())
                if len(fields) >= 8 and fields[6] != "UND" and fields[4] == "GLOBAL"}
    assert exported and all(name.startswith("maki_") for name in exported), exported
    assert "maki_text_from_utf8" in exported


def test_sdist_carries_the_codec_sources() -> None:
    sdist = built("MKI_PYTHON_SDIST")
    with tarfile.open(sdist) as archive:
        names = {name.split("/", 1)[1] for name in archive.getnames() if "/" in name}
        sources = archive.extractfile("pillow-maki-1.0.0/libmaki/maki/maki.h")
        assert sources is not None and sources.read() == (ROOT / "maki/maki.h").read_bytes()
        licence = archive.extractfile("pillow-maki-1.0.0/LICENSE")
        assert licence is not None and licence.read() == (ROOT / "LICENSE").read_bytes()
    codec = {f"libmaki/maki/{path.name}" for pattern in ("*.cpp", "*.h", "*.inc", "exports.map")
             for path in (ROOT / "maki").glob(pattern)}
    assert codec <= names
    assert {"setup.py", "pyproject.toml", "pillow_maki/__init__.py"} <= names
    assert not any(name.startswith(("/", "..")) or "/../" in name for name in names)
