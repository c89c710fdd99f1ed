"""The ctypes restatements of maki.h's structs against what the C compiler
makes of the header: every field's offset and size, and each struct's size."""
from __future__ import annotations

import ctypes
import shutil
import subprocess

import pytest

from conftest import ROOT
from pillow_maki import _library

STRUCTS = {
    "maki_info": _library.InfoStruct,
    "maki_decode_options": _library.DecodeOptionsStruct,
    "maki_picture": _library.PictureStruct,
    "maki_pixels": _library.PixelsStruct,
}


def layout_program() -> str:
    """A C program that prints "struct field offset size" for each field
    ctypes names (a name the header lacks does not compile) and "struct size N"."""
    lines = ["#include <stddef.h>", "#include <stdio.h>", "#include <maki/maki.h>",
             "int main(void) {"]
    for c_name, struct in STRUCTS.items():
        for field, _ in struct._fields_:
            lines.append(f'  printf("{c_name} {field} %zu %zu\\n", offsetof({c_name}, {field}), '
                         f'sizeof((({c_name}*)0)->{field}));')
        lines.append(f'  printf("{c_name} size %zu\\n", sizeof({c_name}));')
    lines += ["  return 0;", "}"]
    return "\n".join(lines) + "\n"


def ctypes_layout() -> list[str]:
    lines = []
    for c_name, struct in STRUCTS.items():
        lines += [f"{c_name} {field} {getattr(struct, field).offset} {getattr(struct, field).size}"
                  for field, _ in struct._fields_]
        lines.append(f"{c_name} size {ctypes.sizeof(struct)}")
    return lines


def test_structs_match_the_compiled_header(tmp_path) -> None:
    compiler = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if compiler is None:
        pytest.skip("no C compiler to read maki.h with")
    source = tmp_path / "layout.c"
    source.write_text(layout_program())
    built = subprocess.run([compiler, "-std=c99", "-Wall", "-Werror", f"-I{ROOT}", str(source),
                            "-o", str(tmp_path / "layout")], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    printed = subprocess.run([str(tmp_path / "layout")], capture_output=True, text=True, check=True)
    assert printed.stdout.splitlines() == ctypes_layout()
