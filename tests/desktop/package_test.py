"""The Debian package that `cpack -G DEB` makes: its files in Debian's places,
its control fields, lintian's verdict, and a real `apt install` and removal
whose triggers rebuild the MIME database and the loaders cache. The install
happens in a private mount namespace over overlays of /usr, /var and /etc,
so the machine itself never changes."""
import os
import shutil
import subprocess
import unittest

import desktop_env

MODULE_DIR = desktop_env.SYSTEM_LOADERS
LOADER = MODULE_DIR / "libpixbufloader-mki.so"
CACHE = MODULE_DIR.parent / "loaders.cache"


def run(command, **options):
    return subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True, **options).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = desktop_env.temporary_folder("mki-package-")
        run(["cpack", "-G", "DEB", "--config", str(desktop_env.BUILD / "CPackConfig.cmake"),
             "-B", str(cls.folder)])
        cls.packages = sorted(cls.folder.glob("*.deb"))

    def package(self):
        self.assertEqual(len(self.packages), 1, self.packages)
        return self.packages[0]

    def test_contents_and_control_fields(self):
        package = self.package()
        fields = dict(line.split(": ", 1) for line in
                      run(["dpkg-deb", "-f", str(package), "Package", "Version", "Architecture",
                           "Section", "Depends"]).splitlines())
        architecture = run(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(fields["Package"], "mki")
        self.assertEqual(fields["Architecture"], architecture)
        self.assertEqual(fields["Section"], "graphics")
        self.assertEqual(package.name, f"mki_{fields['Version']}_{architecture}.deb")
        # From dpkg-shlibdeps: the converter's and the loader's libraries.
        depends = {word.split()[0] for word in fields["Depends"].split(", ")}
        for library in ("libc6", "libgdk-pixbuf-2.0-0", "libglib2.0-0", "libpng16-16",
                        "shared-mime-info"):
            self.assertIn(library, depends)

        listing = run(["dpkg-deb", "-c", str(package)]).splitlines()
        files = {line.split()[-1].lstrip(".") for line in listing if not line.startswith("d")}
        self.assertEqual(files, {
            "/usr/bin/mki",
            str(LOADER),
            "/usr/share/mime/packages/mki.xml",
            "/usr/share/thumbnailers/mki.thumbnailer",
            "/usr/share/doc/mki/copyright",
            "/usr/share/doc/mki/changelog.gz",
            "/usr/share/man/man1/mki.1.gz",
        })
        # No scripts of its own: the system's triggers do the work.
        members = run(["sh", "-c", 'dpkg-deb --ctrl-tarfile "$1" | tar -t', "sh", str(package)])
        self.assertEqual(sorted(m.lstrip("./") for m in members.split() if m.strip("./")),
                         ["control", "md5sums"])

    def test_lintian_finds_no_error_or_warning(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        verdict = subprocess.run(["lintian", "--fail-on", "error,warning", str(self.package())],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(verdict.returncode, 0, verdict.stdout)

    def test_install_and_removal_refresh_the_caches(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        picture = desktop_env.SAMPLES[0]
        layers = self.folder / "layers"
        script = f"""
set -e
for top in usr var etc; do
  mkdir -p "{layers}/$top/upper" "{layers}/$top/work"
  mount -t overlay overlay \\
    -o "lowerdir=/$top,upperdir={layers}/$top/upper,workdir={layers}/$top/work" "/$top"
done
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "{self.package()}" >&2
echo "cache lists the loader: $(grep -c '{LOADER}' '{CACHE}' || true)"
echo "MIME type: $(gio info -a standard::content-type '{picture}' | sed -n 's/.*content-type: //p')"
"{desktop_env.PYTHON}" -c '
import sys, gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
pixbuf = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])
print("loaded:", pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_option("maki::text"))
' "{picture}"
echo "converter: $(mki --version | head -n 1)"
dpkg --remove mki >&2
echo "after removal, cache lists the loader: $(grep -c '{LOADER}' '{CACHE}' || true)"
echo "after removal, MIME type: $(gio info -a standard::content-type '{picture}' | sed -n 's/.*content-type: //p')"
"""
        # The system's own loaders cache and MIME database, nothing private.
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("GDK_PIXBUF_MODULE_FILE", "XDG_DATA_DIRS", "XDG_DATA_HOME")}
        environment["HOME"] = str(self.folder)
        report = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                     env=environment).splitlines()
        self.assertEqual(report[0], "cache lists the loader: 1")
        self.assertEqual(report[1], "MIME type: image/x-maki")
        self.assertEqual(report[2], f"loaded: 640 400 {desktop_env.header_text(picture)}")
        self.assertTrue(report[3].startswith("converter: mki"), report[3])
        self.assertEqual(report[4], "after removal, cache lists the loader: 0")
        self.assertEqual(report[5], "after removal, MIME type: application/octet-stream")


if __name__ == "__main__":
    unittest.main()
