"""The Debian packages, built with dpkg-buildpackage from a copy of the tree,
checked by lintian and by hand, then installed with apt, each alone with its
dependencies and all together, and used there: the converter, the library
through pkg-config and CMake, the gdk-pixbuf loader in the GNOME checks, the
Qt 5 plug-in in KIO's thumbnails and Gwenview, the Qt 6 plug-in in Qt's QML
runtime, the Python module through Pillow, the GIMP plug-in in GIMP's batch
mode; and the packages' own DEP-8 tests (debian/tests) run there. Every
install happens in a private mount namespace over overlays of /usr, /var and
/etc, each checked to be in place before apt starts, so the machine itself
never changes (checked after each install). The overlays start from a base
layer without any of mki's packages or files, whatever the machine holds, so
the result does not depend on it; after the removal the overlays must hold
nothing the packages left behind.

  MKI_SOURCE_DIR   the tree
  MKI_HELPERS_DIR  the build of tests/debian (kio_thumbnails, screenshot_match)
  MKI_JOBS         parallel build jobs (default: all processors)
"""
import itertools
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image

SOURCE = pathlib.Path(os.environ["MKI_SOURCE_DIR"]).resolve()
HELPERS = pathlib.Path(os.environ["MKI_HELPERS_DIR"]).resolve()
JOBS = os.environ.get("MKI_JOBS") or str(os.cpu_count())
GOLDEN = SOURCE / "tests" / "fixtures" / "golden"
SAMPLES = sorted((SOURCE / "samples").glob("*.mki"))
MULTIARCH = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], check=True,
                           stdout=subprocess.PIPE, text=True).stdout.strip()
LIB = f"/usr/lib/{MULTIARCH}"
LOADERS = f"{LIB}/gdk-pixbuf-2.0/2.10.0/loaders"
PYTHON_MODULE = "/usr/lib/python3/dist-packages/pillow_maki"
GIMP_PLUG_IN = "/usr/lib/gimp/2.0/plug-ins/file-maki/file-maki"
APPLICATIONS = "/usr/share/applications"
# Built with fortify, but calling nothing whose size the compiler knows
# (their lintian overrides say so; the codec's calls are libmaki1's): no
# checked call to find.
NOTHING_TO_FORTIFY = {GIMP_PLUG_IN, f"{LOADERS}/libpixbufloader-mki.so",
                      f"{LIB}/qt5/plugins/imageformats/libqmki.so",
                      f"{LIB}/qt6/plugins/imageformats/libqmki.so"}
# The build runs with another python3 first on PATH, one that fails: the
# package's rules must build with the system's own programs, as a build
# daemon does, for pybuild to find Debian's Python and its modules.
OTHER_PYTHON = "#!/bin/sh\necho 'not the system python3' >&2\nexit 1\n"

# Every binary package: its files besides /usr/share/doc/NAME/{copyright,
# changelog.gz}, whether it is for one architecture only, and the packages
# of this source it must depend on.
PACKAGES = {
    "libmaki1": ({f"{LIB}/libmaki.so.1", f"{LIB}/libmaki.so.1.0.0"}, "same", set()),
    "libmaki-dev": ({"/usr/include/maki/maki.h", f"{LIB}/libmaki.so", f"{LIB}/libmaki.a",
                     f"{LIB}/pkgconfig/maki.pc", f"{LIB}/cmake/maki/makiConfig.cmake",
                     f"{LIB}/cmake/maki/makiConfigVersion.cmake",
                     f"{LIB}/cmake/maki/makiTargets.cmake",
                     f"{LIB}/cmake/maki/makiTargets-none.cmake"}, "same", {"libmaki1"}),
    "mki": ({"/usr/bin/mki", "/usr/share/thumbnailers/mki.thumbnailer",
             "/usr/share/bash-completion/completions/mki", "/usr/share/zsh/vendor-completions/_mki",
             "/usr/share/fish/vendor_completions.d/mki.fish"} |
            {f"/usr/share/man/man1/{page}.1.gz"
             for page in ("mki", "mki-info", "mki-decode", "mki-encode")}, None,
            {"mki-data", "libmaki1"}),
    "mki-data": ({"/usr/share/mime/packages/mki.xml"}, "foreign", set()),
    "maki-gdk-pixbuf": ({f"{LOADERS}/libpixbufloader-mki.so",
                         "/usr/share/lintian/overrides/maki-gdk-pixbuf",
                         f"{APPLICATIONS}/mki-eog.desktop"}, "same",
                        {"mki-data", "libmaki1"}),
    "qt5-image-formats-plugin-maki": ({f"{LIB}/qt5/plugins/imageformats/libqmki.so",
                                       "/usr/share/lintian/overrides/qt5-image-formats-plugin-maki",
                                       f"{APPLICATIONS}/mki-gwenview.desktop",
                                       f"{APPLICATIONS}/mki-qimgv.desktop"},
                                      "same", {"mki-data", "libmaki1"}),
    "qt6-image-formats-plugin-maki": ({f"{LIB}/qt6/plugins/imageformats/libqmki.so",
                                       "/usr/share/lintian/overrides/qt6-image-formats-plugin-maki"},
                                      "same", {"mki-data", "libmaki1"}),
    "python3-pillow-maki": ({f"{PYTHON_MODULE}/{name}"
                      for name in ("__init__.py", "_library.py", "pillow.py", "py.typed")} |
                     {f"{PYTHON_MODULE}-1.0.0.dist-info/{name}"
                      for name in ("METADATA", "RECORD", "WHEEL", "top_level.txt")},
                     None, {"libmaki1", "python3:any"}),
    "gimp-maki": ({GIMP_PLUG_IN, "/usr/share/lintian/overrides/gimp-maki",
                   f"{APPLICATIONS}/mki-gimp.desktop"}, None,
                  {"libmaki1", "gimp", "libgimp2.0", "mki-data"}),
}

# What dpkg and apt keep about what they did, AppStream's catalogue that apt
# refreshes after reading the packages' folder, and man-db's index that its
# trigger rewrites (an AFTER step checks that it no longer knows the pages):
# may change with an install.
BOOKKEEPING = ("var/lib/dpkg/", "var/lib/apt/", "var/cache/apt/", "var/cache/debconf/",
               "var/cache/ldconfig/", "var/cache/swcatalog/", "var/cache/man/", "var/log/")


def run(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True,
                          **options).stdout


def golden_rgb(sample):
    return Image.open(GOLDEN / (sample.stem + ".png")).convert("RGB")


def largest_difference(shown, expected):
    """The largest colour difference over 16 x 10 block averages: a host's
    scaling filter moves single pixels, never the blocks' colours much."""
    blocks = [image.convert("RGB").resize((16, 10), Image.BOX).getdata()
              for image in (shown, expected)]
    return max(abs(a - b) for pair in zip(*blocks) for a, b in zip(*pair))


def tree_contents(tree):
    return {str(path.relative_to(tree)) + ("/" if path.is_dir() and not path.is_symlink() else "")
            for path in tree.rglob("*")}


def setUpModule():
    global WORK, DEBS, CHANGES, TREE, COPIED
    WORK = pathlib.Path(tempfile.mkdtemp(prefix="mki-debian-"))
    TREE = WORK / "mki"
    # The tree as git sees it (tracked and new files, without what it
    # ignores), so the build starts clean and the tree stays as it is.
    listing = run(["git", "-C", str(SOURCE), "ls-files", "-z", "-co", "--exclude-standard"])
    for name in filter(None, listing.split("\0")):
        path = SOURCE / name
        if path.is_file():
            (TREE / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, TREE / name)
    COPIED = tree_contents(TREE)
    build = subprocess.run(["dpkg-buildpackage", "-b", "-us", "-uc"], cwd=TREE,
                           env=build_environment(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if build.returncode != 0:
        raise RuntimeError("dpkg-buildpackage failed:\n" + build.stdout[-6000:])
    DEBS = {path.name.split("_")[0]: path for path in WORK.glob("*.deb")}
    print("packages under test, built from this tree:",
          " ".join(sorted(path.name for path in DEBS.values())), file=sys.stderr)
    CHANGES = next(WORK.glob("*.changes"))


def build_environment():
    other = WORK / "other-python"
    if not other.is_dir():
        other.mkdir()
        for name in ("python3", "python"):
            (other / name).write_text(OTHER_PYTHON)
            (other / name).chmod(0o755)
    return dict(os.environ, DEB_BUILD_OPTIONS=f"parallel={JOBS}",
                PATH=f"{other}:{os.environ.get('PATH', '/usr/bin:/bin')}")


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def source_maintainer():
    control = (SOURCE / "debian" / "control").read_text()
    return re.search(r"^Maintainer: (.+)$", control, re.M).group(1)


class Packages(unittest.TestCase):
    def fields(self, deb, *names):
        text = run(["dpkg-deb", "-f", str(deb)] + list(names))
        return dict(line.split(": ", 1) for line in text.splitlines())

    def test_contents_and_fields(self):
        self.assertEqual(set(DEBS) - {name for name in DEBS if name.endswith("-dbgsym")},
                         set(PACKAGES))
        maintainer = source_maintainer()
        changelog = run(["dpkg-parsechangelog", "-l", str(SOURCE / "debian" / "changelog"),
                         "-S", "Maintainer"]).strip()
        self.assertEqual(changelog, maintainer)
        self.assertNotIn("example", maintainer)
        # The changelog names every package it ships.
        changes = run(["dpkg-parsechangelog", "-l", str(SOURCE / "debian" / "changelog"),
                       "-S", "Changes"])
        for name in PACKAGES:
            self.assertIn(name, changes.replace("\n ", " "))
        for name, (files, multi_arch, own_depends) in PACKAGES.items():
            with self.subTest(package=name):
                deb = DEBS[name]
                listing = run(["dpkg-deb", "-c", str(deb)]).splitlines()
                shipped = {line.split()[5].lstrip(".") for line in listing
                           if not line.startswith("d")}
                self.assertEqual(shipped, files | {f"/usr/share/doc/{name}/copyright",
                                                   f"/usr/share/doc/{name}/changelog.gz"})
                fields = self.fields(deb, "Maintainer", "Multi-Arch", "Depends", "Architecture")
                self.assertEqual(fields["Maintainer"], maintainer)
                self.assertEqual(fields.get("Multi-Arch"), multi_arch)
                depends = {word.split()[0] for word in fields["Depends"].split(", ")}
                self.assertLessEqual(own_depends, depends)
                if "libmaki1" in own_depends:
                    self.assertRegex(fields["Depends"], r"\blibmaki1 \(>?= 1\.0\)")  # versioned
                if fields["Architecture"] != "all" and not name.endswith("-dev"):
                    self.assertIn("libc6", depends)  # from dpkg-shlibdeps

    def test_gimp_plug_in_is_for_gimp_2_10_only(self):
        fields = self.fields(DEBS["gimp-maki"], "Depends", "Enhances")
        self.assertIn("gimp (>= 2.10), gimp (<< 2.99)", fields["Depends"])
        self.assertEqual(fields["Enhances"], "gimp")

    def test_plug_ins_enhance_their_hosts_and_nothing_else_does(self):
        enhances = {"maki-gdk-pixbuf": "libgdk-pixbuf-2.0-0",
                    "qt5-image-formats-plugin-maki": "libqt5gui5",
                    "qt6-image-formats-plugin-maki": "libqt6gui6", "gimp-maki": "gimp"}
        for name in PACKAGES:
            with self.subTest(package=name):
                self.assertEqual(self.fields(DEBS[name], "Package", "Enhances").get("Enhances"),
                                 enhances.get(name))

    def test_clean_leaves_the_tree_as_copied(self):
        # What a second build starts from: nothing of the first one's
        # CMake builds, pybuild's folders, setuptools' or pytest's files.
        run(["debian/rules", "clean"], cwd=TREE, env=build_environment(),
            stderr=subprocess.STDOUT)
        self.assertEqual(tree_contents(TREE) ^ COPIED, set())

    def test_loader_asks_for_the_loaders_cache_once_configured(self):
        postinst = run(["dpkg-deb", "-I", str(DEBS["maki-gdk-pixbuf"]), "postinst"])
        self.assertIn(f"dpkg-trigger --no-await {LOADERS}\n", postinst)
        # The script as dpkg calls it, with a dpkg-trigger that only notes
        # its arguments and nothing else on PATH, so it changes nothing here.
        folder = WORK / "postinst"
        folder.mkdir()
        (folder / "postinst").write_text(postinst)
        (folder / "dpkg-trigger").write_text('#!/bin/sh\necho "$*" >> "$0.called"\n')
        (folder / "dpkg-trigger").chmod(0o755)
        called = folder / "dpkg-trigger.called"
        for argument, triggers in (("configure", [f"--no-await {LOADERS}"]),
                                   ("abort-upgrade", []), ("abort-remove", [])):
            with self.subTest(argument):
                called.unlink(missing_ok=True)
                subprocess.run(["/bin/sh", str(folder / "postinst"), argument, "1.0"],
                               check=True, env={"PATH": str(folder)})
                self.assertEqual(called.read_text().splitlines() if called.exists() else [],
                                 triggers)

    def test_symbols_file_lists_every_exported_name(self):
        unpacked = WORK / "libmaki1"
        run(["dpkg-deb", "-R", str(DEBS["libmaki1"]), str(unpacked)])
        symbols = set(re.findall(r"^ (\w+)@Base ", (unpacked / "DEBIAN" / "symbols").read_text(),
                                 re.M))
        library = unpacked / LIB.lstrip("/") / "libmaki.so.1"
        listing = run(["nm", "-D", "--defined-only", "--format=posix", str(library)])
        exported = {line.split()[0] for line in listing.splitlines()}
        self.assertEqual(symbols, exported)
        self.assertTrue(all(name.startswith("maki_") for name in exported), exported)
        # The file in debian/ is what dpkg-gensymbols makes of the library
        # shipped: it quietly lowers a minimum version past the package's
        # own (and only warns), so a wrong one would go unseen.
        template = TREE / "debian" / "libmaki1.symbols"
        generated = WORK / "libmaki1.symbols"
        version = run(["dpkg-deb", "-f", str(DEBS["libmaki1"]), "Version"]).strip()
        run(["dpkg-gensymbols", f"-v{version}", "-plibmaki1", f"-P{unpacked}", f"-e{library}",
             f"-I{template}", f"-O{generated}"], cwd=WORK, stderr=subprocess.STDOUT)
        self.assertEqual(generated.read_text(), template.read_text())

    def test_every_door_links_the_shared_library(self):
        # No embedded copy of the codec: each program and module of a door
        # needs libmaki.so.1 and takes the codec's calls from it.
        for name, deb in DEBS.items():
            if name.endswith("-dbgsym") or name.startswith("libmaki"):
                continue
            unpacked = WORK / "doors" / name
            unpacked.mkdir(parents=True)
            run(["dpkg-deb", "-x", str(deb), str(unpacked)])
            for path in unpacked.rglob("*"):
                if path.is_symlink() or not path.is_file() or path.read_bytes()[:4] != b"\x7fELF":
                    continue
                with self.subTest(file=str(path.relative_to(unpacked))):
                    self.assertRegex(run(["readelf", "-d", "-W", str(path)]),
                                     r"\(NEEDED\).*\[libmaki\.so\.1\]")
                    imports = run(["nm", "-D", "--undefined-only", str(path)])
                    self.assertRegex(imports, r"\bmaki_(decode|get_info)\b")

    def test_programs_are_hardened_and_stripped(self):
        for name, deb in DEBS.items():
            if name.endswith("-dbgsym"):
                continue
            unpacked = WORK / "hardening" / name
            unpacked.mkdir(parents=True)
            run(["dpkg-deb", "-x", str(deb), str(unpacked)])
            for path in unpacked.rglob("*"):
                if path.is_symlink() or not path.is_file() or path.read_bytes()[:4] != b"\x7fELF":
                    continue
                if path.suffix == ".a":
                    continue
                with self.subTest(file=str(path.relative_to(unpacked))):
                    dynamic = run(["readelf", "-d", "-W", str(path)])
                    self.assertRegex(dynamic, r"\(FLAGS\).*\bBIND_NOW\b|\(BIND_NOW\)")
                    self.assertIn("GNU_RELRO", run(["readelf", "-l", "-W", str(path)]))
                    sections = run(["readelf", "-S", "-W", str(path)])
                    self.assertNotIn(".comment", sections)
                    self.assertNotIn(".debug_info", sections)
                    imports = run(["nm", "-D", "--undefined-only", str(path)])
                    if "/" + str(path.relative_to(unpacked)) not in NOTHING_TO_FORTIFY:
                        self.assertRegex(imports, r"__\w+_chk\b")  # fortified calls

    def test_lintian_pedantic_leaves_no_error_warning_or_pedantic_tag(self):
        verdict = subprocess.run(["lintian", "--pedantic", "--display-info", str(CHANGES)],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        tags = [line for line in verdict.stdout.splitlines() if re.match(r"[EWP]: ", line)]
        self.assertEqual(tags, [], verdict.stdout)
        # Every override says why.
        for overrides in (SOURCE / "debian").glob("*.lintian-overrides"):
            lines = overrides.read_text().splitlines()
            for number, line in enumerate(lines):
                if line.strip() and not line.startswith("#"):
                    self.assertTrue(number > 0 and lines[number - 1].startswith("#"),
                                    f"{overrides.name}: {line}")


# Shell steps that use what a package installed; each writes its output into
# $out and fails with a message; AFTER holds the steps for once they are gone.
CHECKS = {
    "mki-data": """
check mime_type sh -c 'gio info -a standard::content-type "$sample_without_suffix" | grep -q "content-type: image/x-maki"'
""",
    "libmaki1": """
check ldconfig sh -c 'ldconfig -p | grep -q "libmaki.so.1 (.*) => .*/libmaki.so.1$"'
""",
    "libmaki-dev": """
check pkg_config sh -c 'cc -Wall -Wextra -o "$out/decode_rgb_pc" "$source/tests/debian/decode_rgb.c" \
  -I"$source/tests/common" $(pkg-config --cflags --libs maki) && "$out/decode_rgb_pc" "$sample" > "$out/pkg_config.rgb" &&
  readelf -d "$out/decode_rgb_pc" | grep -q "NEEDED.*libmaki.so.1"'
check cmake_package sh -c 'cmake -S "$source/tests/debian/installed_library" -B "$out/cmake_build" \
  -DMKI_DECODE_RGB_SOURCE="$source/tests/debian/decode_rgb.c" -DMKI_TEST_COMMON="$source/tests/common" >/dev/null &&
  cmake --build "$out/cmake_build" >/dev/null && "$out/cmake_build/decode_rgb" "$sample" > "$out/cmake_package.rgb" &&
  readelf -d "$out/cmake_build/decode_rgb" | grep -q "NEEDED.*libmaki.so.1"'
""",
    "mki": """
check converter sh -c 'mki decode -o "$out/converter.png" "$sample" && man -w mki-decode | grep -q mki-decode.1.gz &&
  ldd /usr/bin/mki | grep -q "libmaki.so.1 => .*/libmaki.so.1" &&
  grep -q "^Exec=mki decode" /usr/share/thumbnailers/mki.thumbnailer'
check completion_bash bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader mki;
  complete -p mki | grep -q "_mki mki"'
check completion_zsh zsh -f -c 'autoload -Uz compinit && compinit -u -D -d "$out/zcompdump" && [[ $_comps[mki] == _mki ]]'
check completion_fish sh -c 'HOME="$out" fish -c "complete -C \\"mki dec\\"" | grep -q "^decode"'
""",
    "maki-gdk-pixbuf": """
check loaders_cache grep -q "^\\"{loaders}/libpixbufloader-mki.so\\"" "{loaders}/../loaders.cache"
check loaders_cache_writable sh -c 'grep -A1 "^\\"{loaders}/libpixbufloader-mki.so\\"" "{loaders}/../loaders.cache" |
  grep -q "^\\"mki\\" 5 "'
check pixbuf /usr/bin/python3 -c '
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]).savev(sys.argv[2], "png", [], [])
' "$sample" "$out/pixbuf.png"
check opens_in_eog "$source/tests/debian/opens_maki.sh" "$out/open_eog" "$sample" mki-eog.desktop
""",
    "qt5-image-formats-plugin-maki": """
check kio_thumbnails in_session "$helpers/kio_thumbnails" "$out/kio" $thumbnail_samples "$sample_without_suffix"
check gwenview "$source/tests/qt/viewer_test.sh" "$helpers/screenshot_match" "$out/template.png" gwenview "$sample"
check opens_in_qt_viewers "$source/tests/debian/opens_maki.sh" "$out/open_qt" "$sample" \
  mki-gwenview.desktop mki-qimgv.desktop
""",
    "qt6-image-formats-plugin-maki": """
check qml "$source/tests/qt/viewer_test.sh" "$helpers/screenshot_match" "$out/template.png" \
  env QT_QUICK_BACKEND=software /usr/lib/qt6/bin/qml "$source/tests/qt/show_picture.qml" -- "$sample"
""",
    "python3-pillow-maki": """
check python_pillow /usr/bin/python3 -P -c '
import sys, pillow_maki.pillow
from PIL import Image
assert pillow_maki.__file__ == "{python_module}/__init__.py", pillow_maki.__file__
assert pillow_maki._library.lib._name == "libmaki.so.1", pillow_maki._library.lib._name
with Image.open(sys.argv[1]) as image:
    image.save(sys.argv[2])
    open(sys.argv[3], "w", encoding="utf-8").write(image.info["comment"])
' "$sample" "$out/python.png" "$out/python.txt"
""",
    "gimp-maki": """
check gimp in_gimp "(begin $gimp_export (export-png \\"$sample\\" \\"$out/gimp.png\\")
  (export-png \\"$sample_without_suffix\\" \\"$out/gimp_nameless.png\\"))"
check opens_in_gimp "$source/tests/debian/opens_maki.sh" "$out/open_gimp" "$sample" mki-gimp.desktop
check gimp_maki_export bash -c 'encode="$source/tests/fixtures/encode" &&
  in_gimp "(let* ((image (car (gimp-file-load RUN-NONINTERACTIVE \\"$encode/sixteen.png\\" \\"x.png\\")))
    (drawable (car (gimp-image-get-active-drawable image))))
    (file-maki-save RUN-NONINTERACTIVE image drawable \\"$out/gimp.mki\\" \\"gimp.mki\\" 1 1))" &&
  cmp "$out/gimp.mki" "$encode/sixteen_b_wide.mki"'
""",
}
# Steps for once the package is gone again.
AFTER = {
    "python3-pillow-maki": """
check python_module_gone sh -c '! /usr/bin/python3 -P -c "import pillow_maki"'
""",
    "gimp-maki": """
check gimp_plug_in_gone bash -c 'in_gimp "(gimp-message (string-append \\"load procedure: \\"
  (number->string (car (gimp-procedural-db-proc-exists \\"file-maki-load\\")))))" 2>&1 |
  grep "load procedure: 0"'
""",
    "mki": """
check manual_pages_gone sh -c '! man -w mki-decode'
""",
    "maki-gdk-pixbuf": """
check opener_gone sh -c '[ -z "$(xdg-mime query default image/x-maki)" ]'
""",
    "mki-data": """
check mime_type_gone sh -c 'gio info -a standard::content-type "$sample_without_suffix" | grep -q "content-type: application/octet-stream"'
""",
    "qt5-image-formats-plugin-maki": """
check kio_thumbnails_gone bash -c '! in_session "$helpers/kio_thumbnails" "$out/kio_after" "$sample"'
""",
}
# The packages' DEP-8 tests (debian/tests/control), as autopkgtest runs them:
# from the tree, each with a folder of its own in $AUTOPKGTEST_TMP.
def autopkgtest_names():
    control = (SOURCE / "debian" / "tests" / "control").read_text()
    return [name for line in re.findall(r"^Tests: (.+)$", control, re.M) for name in line.split()]


def autopkgtest_checks():
    return "".join(
        f"check autopkgtest_{name} sh -c 'mkdir -p \"$out/autopkgtest/{name}\" && cd \"$source\" && "
        f"AUTOPKGTEST_TMP=\"$out/autopkgtest/{name}\" debian/tests/{name}'\n"
        for name in autopkgtest_names())


# With everything installed: the desktop suite's GNOME checks against the
# installed loader and converter.
GNOME_CHECKS = """
check gnome_fault_shim cc -Wall -Wextra -shared -fPIC -o "$out/fault_shim.so" \
  "$source/tests/gdk-pixbuf/fault_shim.c" -ldl
for test in pixbuf pixbuf_save mime thumbnail eog; do
  check gnome_$test env MKI_SOURCE_DIR="$source" MKI_BUILD_DIR="$out" \
    MKI_LOADER="{loaders}/libpixbufloader-mki.so" MKI_FAULT_SHIM="$out/fault_shim.so" \
    MKI_QUERY_LOADERS="$(pkg-config --variable gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" MKI_SYSTEM_LOADERS="{loaders}" MKI_CONVERTER=/usr/bin/mki \
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 "$source/tests/gdk-pixbuf/${{test}}_test.py"
done
"""

TOPS = ("usr", "var", "etc")

# Mounts an overlay over each of /usr, /var and /etc, its lower layers
# $lower_usr (and so on), its upper one in $layers; stops unless every one is
# in place, so nothing after it can write into the machine itself.
MOUNT = """
set -u
for top in usr var etc; do
  lower=lower_$top
  mkdir -p "$layers/$top/upper" "$layers/$top/work"
  mount -t overlay overlay -o "lowerdir=${{!lower}},upperdir=$layers/$top/upper,workdir=$layers/$top/work" "/$top" ||
    {{ echo "overlays: FAILED (mount of /$top)"; exit 1; }}
  mounted=$(findmnt -n -o FSTYPE,OPTIONS --mountpoint "/$top" | tail -n 1)
  case "$mounted" in
    "overlay "*"upperdir=$layers/$top/upper,"*) ;;
    *) echo "overlays: FAILED (/$top is $mounted)"; exit 1 ;;
  esac
done
echo "overlays: ok"
"""

# The base layer the installs start from: every package of this source
# purged and every file they ship removed, in overlays over what the machine
# holds; nothing when it holds none of them.
BASE_SCRIPT = MOUNT + """
# dpkg's database as it is now, kept whole in the base (every file copied up,
# its pending updates a folder of the base's own): an apt run on the machine
# meanwhile changes nothing under the installs.
find /var/lib/dpkg -xdev -type f -exec touch -a {{}} + &&
  rm -rf /var/lib/dpkg/updates && mkdir /var/lib/dpkg/updates ||
  {{ echo "base: FAILED (dpkg's database)"; exit 1; }}
installed=$(dpkg-query -W -f '${{Package}} ${{db:Status-Status}}\\n' {all_packages} 2>/dev/null |
  awk '$2 != "not-installed" {{ print $1 }}')
changed=
if [ -n "$installed" ]; then
  DEBIAN_FRONTEND=noninteractive dpkg --purge --force-depends $installed >"$out/base.log" 2>&1 ||
    {{ echo "base: FAILED (purge of" $installed")"; cat "$out/base.log"; exit 1; }}
  changed=yes
fi
for path in $mki_files; do
  if [ -e "$path" ] || [ -L "$path" ]; then rm -f "$path" && changed=yes; fi
done
for folder in $mki_folders; do
  [ -d "$folder" ] && rmdir --ignore-fail-on-non-empty "$folder"
done
# The caches remade as the packages' triggers remake them.
if [ -n "$changed" ]; then
  ldconfig
  "$query_loaders" $(find "$loaders" -name '*.so' | LC_ALL=C sort) >"$loaders/../loaders.cache"
  update-mime-database /usr/share/mime
fi
for path in $mki_files; do
  if [ -e "$path" ] || [ -L "$path" ]; then echo "base: FAILED ($path is there)"; exit 1; fi
done
echo "base: ok"
"""

# A machine that holds some of the packages and a stray file of another,
# made as a layer of its own, to start an install from.
HOLDING_SCRIPT = MOUNT + """
apt_options="-o Dir::Etc::SourceList=$repository/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o APT::Get::List-Cleanup=false -o APT::Sandbox::User=root -q"
apt-get $apt_options update >"$out/holding.log" 2>&1 &&
  DEBIAN_FRONTEND=noninteractive apt-get $apt_options install -y --no-install-recommends {packages} \\
    >>"$out/holding.log" 2>&1 || {{ echo "holding: FAILED"; cat "$out/holding.log"; exit 1; }}
mkdir -p "$(dirname "$stray")" && echo "a stray copy" >"$stray" && chmod 755 "$stray" &&
  echo "holding: ok"
"""

SCRIPT = MOUNT + """
# Only the packages' own folder as a source: nothing comes from the network.
apt_options="-o Dir::Etc::SourceList=$repository/sources.list -o Dir::Etc::SourceParts=/dev/null
  -o APT::Get::List-Cleanup=false -o APT::Sandbox::User=root -q"
check() {{
  name=$1; shift
  if "$@" >"$out/$name.log" 2>&1; then echo "$name: ok"; else echo "$name: FAILED"; fi
}}
# A D-Bus session, offscreen Qt and a private home, as KIO needs them; the
# runtime folder short enough for KIO's socket names.
in_session() {{
  local runtime status
  runtime=$(mktemp -d /tmp/mki-run.XXXXXX)
  mkdir -p "$out/session/home" "$2"
  HOME="$out/session/home" XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen \
    timeout 120 dbus-run-session -- "$@"
  status=$?
  rm -rf "$runtime"
  return $status
}}
export -f in_session
# GIMP in batch mode with a profile of its own, without fonts (so nothing
# writes the system's font cache); export-png opens a picture and writes
# it as PNG.
in_gimp() {{
  GIMP2_DIRECTORY="$out/gimp_profile" LC_ALL=C.UTF-8 timeout 300 \
    gimp-console-2.10 -i -d -f --no-splash -b "$1" -b "(gimp-quit 0)"
}}
export -f in_gimp
gimp_export='(define (export-png in out)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE in in)))
         (drawable (car (gimp-image-get-active-drawable image))))
    (file-png-save2 RUN-NONINTERACTIVE image drawable out out 0 9 0 0 0 0 0 1 0)))'
export out helpers
apt-get $apt_options update >"$out/apt.log" 2>&1 || {{ echo "apt-get update: FAILED"; cat "$out/apt.log"; exit 1; }}
if DEBIAN_FRONTEND=noninteractive apt-get $apt_options install -y --no-install-recommends {packages} \
     >>"$out/apt.log" 2>&1; then
  echo "install: ok"
{checks}
  DEBIAN_FRONTEND=noninteractive apt-get $apt_options purge -y {all_packages} >>"$out/apt.log" 2>&1 &&
    echo "removal: ok" || echo "removal: FAILED"
{after}
else
  echo "install: FAILED"
fi
"""


def shipped_files():
    """Every file a package of this source ships, and the folders only they
    use, deepest first."""
    files = set()
    for name, (own, _, _) in PACKAGES.items():
        files |= own | {f"/usr/share/doc/{name}/copyright", f"/usr/share/doc/{name}/changelog.gz"}
    folders = {f"/usr/share/doc/{name}" for name in PACKAGES} | {
        os.path.dirname(GIMP_PLUG_IN), PYTHON_MODULE, f"{PYTHON_MODULE}-1.0.0.dist-info",
        "/usr/include/maki", f"{LIB}/cmake/maki"}
    return sorted(files), sorted(folders, key=len, reverse=True)


def machine_state():
    """What the machine holds where the packages install: each of their files
    (kind, size, modification time) and the entries of its folder that are
    named for mki; an install in the overlays changes none of it."""
    files, _ = shipped_files()
    state = {}
    for path in files:
        try:
            status = os.lstat(path)
            state[path] = (status.st_mode, status.st_size, status.st_mtime_ns)
        except FileNotFoundError:
            state[path] = None
        folder = os.path.dirname(path)
        if folder not in state:
            state[folder] = sorted(entry for entry in os.listdir(folder)
                                   if "mki" in entry or "maki" in entry) \
                if os.path.isdir(folder) else None
    return state


def dpkg_idle():
    """Whether no program holds dpkg's lock on this machine and no update of
    its database is pending."""
    lock = os.stat("/var/lib/dpkg/lock")
    name = f" {os.major(lock.st_dev):02x}:{os.minor(lock.st_dev):02x}:{lock.st_ino} "
    with open("/proc/locks") as locks:
        held = any(name in line for line in locks)
    return not held and not os.listdir("/var/lib/dpkg/updates")


def lower_layers(lowers):
    """The lowerdir of each top's overlay: LOWERS' folders for it, top first,
    over the machine's own."""
    return {f"lower_{top}": ":".join([str(layer / top / "upper") for layer in lowers] + [f"/{top}"])
            for top in TOPS}


def below(relative, lowers):
    """The file an overlay over LOWERS shows at RELATIVE (as "usr/..."): the
    uppermost layer's that has it, the machine's when none has; None when a
    layer removed it (a whiteout at it or at a folder above it)."""
    top, _, rest = relative.partition("/")
    parts = pathlib.PurePath(rest).parts
    for layer in lowers:
        upper = layer / top / "upper"
        for depth in range(1, len(parts) + 1):
            step = upper.joinpath(*parts[:depth])
            if step.is_char_device():
                return None
            if not step.is_dir() or step.is_symlink():
                break
        candidate = upper / rest
        if candidate.exists() or candidate.is_symlink():
            return candidate
    return pathlib.Path("/") / relative


class Installs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.repository = WORK / "repository"
        cls.repository.mkdir()
        for name, deb in DEBS.items():
            if not name.endswith("-dbgsym"):
                shutil.copy(deb, cls.repository)
        packages = run(["dpkg-scanpackages", "--multiversion", "."], cwd=cls.repository,
                       stderr=subprocess.DEVNULL)
        (cls.repository / "Packages").write_text(packages)
        (cls.repository / "sources.list").write_text(
            f"deb [trusted=yes] file:{cls.repository} ./\n")
        cls.sample = SAMPLES[0]
        cls.sample_without_suffix = WORK / "picture"
        shutil.copy(cls.sample, cls.sample_without_suffix)
        cls.thumbnail_samples = SAMPLES[1:3]
        cls.base = cls.make_base([])

    @classmethod
    def make_base(cls, lowers):
        """The base layer over LOWERS, made while dpkg on the machine is idle
        (its lock free, no update pending, its status the same before and
        after), so that its copy of dpkg's database is whole; waits for that
        ten minutes at most."""
        deadline = time.monotonic() + 600
        for attempt in itertools.count():
            while not dpkg_idle():
                if time.monotonic() > deadline:
                    raise RuntimeError("dpkg on this machine stayed busy for ten minutes")
                time.sleep(1)
            before = os.stat("/var/lib/dpkg/status").st_mtime_ns
            layers = cls.make_layer(f"base_{len(lowers)}_{attempt}", BASE_SCRIPT, lowers)
            if dpkg_idle() and os.stat("/var/lib/dpkg/status").st_mtime_ns == before:
                return layers

    @classmethod
    def make_layer(cls, label, script, lowers, packages=""):
        """A layer over LOWERS (and the machine) made by SCRIPT in a private
        mount namespace; returns its folder, one folder per top."""
        if os.geteuid() != 0:
            raise unittest.SkipTest("a private mount namespace needs root")
        layers = WORK / "layers" / label
        out = WORK / "out" / label
        out.mkdir(parents=True)
        files, folders = shipped_files()
        environment = dict(os.environ, layers=str(layers), out=str(out),
                           repository=str(cls.repository), mki_files=" ".join(files),
                           mki_folders=" ".join(folders), stray=GIMP_PLUG_IN, loaders=LOADERS,
                           query_loaders=run(["pkg-config", "--variable", "gdk_pixbuf_query_loaders",
                                              "gdk-pixbuf-2.0"]).strip(),
                           **lower_layers(lowers))
        made = subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                               script.format(all_packages=" ".join(PACKAGES), packages=packages)],
                              env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
        if made.returncode != 0 or not made.stdout.rstrip().endswith(": ok"):
            raise RuntimeError(f"the {label} layer:\n{made.stdout}")
        return layers

    def install(self, label, names, lowers=None):
        """Installs NAMES in a throwaway root over the layers LOWERS (the base
        layer by default), runs their checks, removes them and checks that
        nothing stayed and that the machine did not change; returns the
        folder of outputs."""
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        lowers = [self.base] if lowers is None else lowers
        before = machine_state()
        out = WORK / "out" / label
        layers = WORK / "layers" / label
        out.mkdir(parents=True)
        golden_rgb(self.sample).save(out / "template.png")
        checks = "".join(CHECKS[name] for name in names)
        after = "".join(AFTER.get(name, "") for name in names)
        if len(names) == len(PACKAGES):
            checks += GNOME_CHECKS + autopkgtest_checks()
        script = SCRIPT.format(packages=" ".join(names), all_packages=" ".join(PACKAGES),
                               checks=checks.format(lib=LIB, loaders=LOADERS,
                                                   python_module=PYTHON_MODULE), after=after)
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("GDK_PIXBUF_MODULE_FILE", "XDG_DATA_DIRS", "XDG_DATA_HOME",
                                      "QT_PLUGIN_PATH", "DISPLAY", "MAKI_LIBRARY",
                                      "PYTHONPATH", "GIMP2_DIRECTORY")}
        environment.update(HOME=str(out), layers=str(layers), repository=str(self.repository),
                           out=str(out), source=str(SOURCE), helpers=str(HELPERS),
                           sample=str(self.sample),
                           sample_without_suffix=str(self.sample_without_suffix),
                           thumbnail_samples=" ".join(map(str, self.thumbnail_samples)),
                           LC_ALL="C.UTF-8", **lower_layers(lowers))
        report = run(["unshare", "--mount", "--propagation", "private", "bash", "-c", script],
                     env=environment, stderr=subprocess.STDOUT)
        failed = [line for line in report.splitlines() if not line.endswith(": ok")]
        logs = "".join(f"--- {path.name}\n{path.read_text(errors='replace')[-3000:]}"
                       for path in sorted(out.glob("*.log"))
                       if f"{path.stem}: FAILED" in report or path.stem == "apt" and failed)
        self.assertEqual(failed, [], report + logs)
        self.assertIn("overlays: ok", report)
        self.assertIn("removal: ok", report)
        self.assertEqual(machine_state(), before, "the machine changed outside the overlays")
        self.assertEqual(self.left_behind(layers, lowers), [])
        return out

    def left_behind(self, layers, lowers):
        """What the overlays hold after the removal that their lower layers
        (the base over the machine) do not: new files and folders, changed
        files, removed ones, all but dpkg's and apt's own records."""
        found = []
        for upper in layers.glob("*/upper"):
            top = upper.parent.name
            for path in upper.rglob("*"):
                relative = f"{top}/{path.relative_to(upper)}"
                if any((relative + "/").startswith(keep) for keep in BOOKKEEPING):
                    continue
                shown = "/" + relative
                original = below(relative, lowers)
                there = original is not None and (original.exists() or original.is_symlink())
                if path.is_char_device():
                    if there:
                        found.append(f"removed {shown}")
                elif path.is_dir():
                    if not (there and original.is_dir()):
                        found.append(f"new folder {shown}")
                elif not there:
                    found.append(f"new {shown}")
                elif path.is_symlink() or original.is_symlink():
                    if not (path.is_symlink() and original.is_symlink()
                            and os.readlink(path) == os.readlink(original)):
                        found.append(f"changed {shown}")
                elif path.read_bytes() != original.read_bytes():
                    found.append(f"changed {shown}")
        return found

    def assert_indexed_as_golden(self, png, comment):
        """PNG holds the sample's indexes and 16 colours, and the header text
        as COMMENT says."""
        with Image.open(png) as got, Image.open(GOLDEN / f"{self.sample.stem}.png") as want:
            self.assertEqual((got.mode, got.size), ("P", (640, 400)))
            self.assertEqual(got.getpalette()[:48], want.getpalette()[:48])
            self.assertEqual(got.tobytes(), want.tobytes())
            self.assertEqual(comment(got), want.info["Title"])

    def assert_outputs(self, out, names):
        sample = golden_rgb(self.sample)
        if "python3-pillow-maki" in names:
            self.assert_indexed_as_golden(out / "python.png",
                                          lambda _: (out / "python.txt").read_text())
        if "gimp-maki" in names:
            for png in ("gimp.png", "gimp_nameless.png"):
                with self.subTest(gimp=png):
                    self.assert_indexed_as_golden(out / png, lambda image: image.info["Comment"])
        if "libmaki-dev" in names:
            for way in ("pkg_config", "cmake_package"):
                rgb = (out / f"{way}.rgb").read_bytes()
                self.assertEqual(rgb, sample.tobytes(), way)
        if "mki" in names:
            self.assertEqual(Image.open(out / "converter.png").convert("RGB").tobytes(),
                             sample.tobytes())
        if "maki-gdk-pixbuf" in names:
            self.assertEqual(Image.open(out / "pixbuf.png").convert("RGB").tobytes(),
                             sample.tobytes())
        if "qt5-image-formats-plugin-maki" in names:
            thumbnails = [(picture.name, picture) for picture in self.thumbnail_samples]
            thumbnails.append((self.sample_without_suffix.name, self.sample))
            for file_name, picture in thumbnails:
                with self.subTest(thumbnail=file_name):
                    thumbnail = Image.open(out / "kio" / f"{file_name}.png")
                    self.assertEqual(thumbnail.size, (256, 160))
                    self.assertLessEqual(largest_difference(thumbnail, golden_rgb(picture)), 12)

    def test_each_package_alone(self):
        for name in PACKAGES:
            with self.subTest(package=name):
                self.assert_outputs(self.install(name, [name]), [name])

    def test_all_packages_together(self):
        names = list(PACKAGES)
        out = self.install("all", names)
        self.assert_outputs(out, names)
        self.assertEqual(sorted(path.name for path in (out / "autopkgtest").iterdir()),
                         sorted(autopkgtest_names()))

    def test_over_a_machine_that_holds_packages_and_a_stray_file(self):
        # The machine: two packages installed, the GIMP plug-in's file there
        # though no package owns it. The base made over it holds none of them.
        holding = self.make_layer("holding", HOLDING_SCRIPT, [], packages="libmaki1 maki-gdk-pixbuf")
        base = self.make_base([holding])
        names = ["maki-gdk-pixbuf", "gimp-maki"]
        self.assert_outputs(self.install("over_holding", names, [base, holding]), names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
