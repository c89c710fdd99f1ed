"""Builds libmaki from the tree's own sources into the package, unless told
to use the system's.

The codec's sources are found beside this folder (a checkout: ../maki) or
inside it (an sdist: libmaki/maki, copied there when the sdist is made).
They are compiled into one shared object, pillow_maki/libmaki.so.1, that the
package loads through ctypes; it does not depend on Python's ABI, so the
wheel is tagged py3-none-<platform>.

MAKI_USE_SYSTEM_LIBRARY=1 builds the package without it (a pure wheel that
loads libmaki.so.1 from the system's library path), as Debian's package does.
"""
from __future__ import annotations

import os
import platform
import shutil
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

try:  # setuptools 70.1 and later carry bdist_wheel; before, the wheel package does.
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    from wheel.bdist_wheel import bdist_wheel

HERE = Path(__file__).resolve().parent
LIBRARY_MODULE = "pillow_maki.libmaki"
LIBRARY_FILE = "libmaki.so.1"
SWITCH = "MAKI_USE_SYSTEM_LIBRARY"

# The vector kernels and row writers are compiled for x86 only (each selects
# itself at run time from what the processor says it runs).
X86_ONLY = {"kernels_ssse3.cpp", "kernels_avx2.cpp", "kernels_avx512.cpp", "row_output_x86.cpp"}
# What an sdist copies of the codec: its sources, headers, table and export list.
CODEC_PATTERNS = ("*.cpp", "*.h", "*.inc", "exports.map")


def use_system_library() -> bool:
    value = os.environ.get(SWITCH, "")
    if value not in ("", "0", "1"):
        raise SystemExit(f"{SWITCH} is 1 (use the system's libmaki) or 0/unset (build it in), "
                         f"not {value!r}")
    return value == "1"


def codec_root() -> Path:
    """The folder that holds maki/maki.h: the sdist's copy, else the checkout."""
    for root in (HERE / "libmaki", HERE.parent):
        if (root / "maki" / "maki.h").is_file():
            return root
    raise SystemExit("the codec's sources (maki/maki.h) are neither in libmaki/ nor beside "
                     "python/: build from a checkout of the tree or from the sdist")


def is_x86() -> bool:
    return platform.machine().lower() in ("x86_64", "amd64", "i386", "i486", "i586", "i686", "x86")


def library_extension() -> Extension:
    root = codec_root()
    # Relative to this folder, as setuptools wants them: no build path gets
    # into the sdist's file list.
    sources = sorted(os.path.relpath(path, HERE) for path in (root / "maki").glob("*.cpp")
                     if is_x86() or path.name not in X86_ONLY)
    link_args = []
    if platform.system() == "Linux":
        link_args = [f"-Wl,--version-script={os.path.relpath(root / 'maki' / 'exports.map', HERE)}",
                     f"-Wl,-soname,{LIBRARY_FILE}", "-Wl,--no-undefined", "-s"]
    return Extension(
        LIBRARY_MODULE,
        sources=sources,
        include_dirs=[os.path.relpath(root, HERE)],
        language="c++",
        define_macros=[("NDEBUG", "1")],
        # The same settings as the tree's build of libmaki.so.1; no debug
        # information, which would carry the build's paths into the wheel.
        extra_compile_args=["-std=c++17", "-O2", "-g0", "-fvisibility=hidden",
                            "-fvisibility-inlines-hidden", "-fno-exceptions"],
        extra_link_args=link_args,
    )


class BuildLibrary(build_ext):
    """Builds the codec as a plain shared object named libmaki.so.1."""

    def get_ext_filename(self, fullname: str) -> str:
        parts = fullname.split(".")
        if parts[-1] == LIBRARY_MODULE.split(".")[-1]:
            return os.path.join(*parts[:-1], LIBRARY_FILE)
        return super().get_ext_filename(fullname)

    def build_extension(self, ext: Extension) -> None:
        # The objects are named after the sources: "../maki/decode.cpp" (a
        # checkout) would put them outside the build folder, an absolute
        # path puts them under it.
        ext.sources = [os.path.normpath(HERE / source) for source in ext.sources]
        super().build_extension(ext)


class WheelAnyPython(bdist_wheel):
    """The bundled library is no Python extension: any Python 3 loads it."""

    def get_tag(self) -> tuple[str, str, str]:
        python, abi, plat = super().get_tag()
        if self.root_is_pure:
            return python, abi, plat
        return "py3", "none", plat


class SdistWithCodec(sdist):
    """Puts the codec's sources and the tree's licence into the sdist, which
    then builds on its own."""

    def make_release_tree(self, base_dir: str, files: list[str]) -> None:
        # The file list names the codec's sources where they are (outside
        # this folder, in a checkout); they go to libmaki/ instead.
        inside = [name for name in files
                  if not os.path.isabs(name) and not name.startswith(os.pardir)]
        super().make_release_tree(base_dir, inside)
        root = codec_root()
        target = Path(base_dir) / "libmaki" / "maki"
        target.mkdir(parents=True, exist_ok=True)
        for pattern in CODEC_PATTERNS:
            for path in sorted((root / "maki").glob(pattern)):
                shutil.copyfile(path, target / path.name)


setup(
    ext_modules=[] if use_system_library() else [library_extension()],
    cmdclass={"build_ext": BuildLibrary, "bdist_wheel": WheelAnyPython, "sdist": SdistWithCodec},
)
