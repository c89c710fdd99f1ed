"""What the desktop tests share: where the built pieces are, a private
gdk-pixbuf loaders cache and MIME database (the machine's own are never
read or changed), the committed golden pictures to hold the hosts to, and a
coarse comparison of pictures that went through a host's scaling."""
import atexit
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

SOURCE = pathlib.Path(os.environ["MKI_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["MKI_BUILD_DIR"])
LOADER = pathlib.Path(os.environ["MKI_LOADER"])
QUERY_LOADERS = os.environ["MKI_QUERY_LOADERS"]
CONVERTER = pathlib.Path(os.environ["MKI_CONVERTER"])
SYSTEM_LOADERS = pathlib.Path(os.environ["MKI_SYSTEM_LOADERS"])
PYTHON = sys.executable  # Debian's: the one with python3-gi

SAMPLES = sorted((SOURCE / "samples").glob("*.mki"))
FIXTURES = sorted((SOURCE / "tests" / "fixtures").glob("*.mki"))
PICTURES = SAMPLES + FIXTURES
WIDTH, HEIGHT = 640, 400


def temporary_folder(prefix):
    folder = pathlib.Path(tempfile.mkdtemp(prefix=prefix))
    atexit.register(shutil.rmtree, folder, ignore_errors=True)
    return folder


def make_private_desktop(root):
    """A MIME database that knows image/x-maki and a loaders cache that lists
    the built loader beside the system's, under root; returns the
    environment that selects them. An installed copy of the loader in the
    system's folder is left out, and the cache must give the MAKI format to
    the built loader alone."""
    packages = root / "share" / "mime" / "packages"
    packages.mkdir(parents=True)
    shutil.copy(SOURCE / "freedesktop" / "mki.xml", packages)
    # It warns that the folder is not in XDG_DATA_DIRS: it will be.
    subprocess.run(["update-mime-database", str(root / "share" / "mime")], check=True,
                   stderr=subprocess.DEVNULL)
    cache = root / "loaders.cache"
    modules = [str(LOADER)] + sorted(str(path) for path in SYSTEM_LOADERS.glob("*.so")
                                     if path.name != LOADER_NAME and path != LOADER)
    listing = subprocess.run([QUERY_LOADERS] + modules, check=True, stdout=subprocess.PIPE)
    claimants = loaders_of_maki(listing.stdout.decode(errors="replace"))
    if claimants != [str(LOADER)]:
        raise RuntimeError(f"the loaders cache gives MAKI pictures to {claimants}, "
                           f"not to the built loader {LOADER} alone")
    cache.write_bytes(listing.stdout)
    (root / "data-home").mkdir()
    return {
        "GDK_PIXBUF_MODULE_FILE": str(cache),
        "XDG_DATA_DIRS": f"{root / 'share'}:/usr/share",
        "XDG_DATA_HOME": str(root / "data-home"),
    }


LOADER_NAME = "libpixbufloader-mki.so"


def loaders_of_maki(cache_text):
    """The modules a loaders cache lists for image/x-maki or the "mki" format."""
    claimants = []
    for block in cache_text.split("\n\n"):
        lines = [line for line in block.splitlines() if line and not line.startswith("#")]
        if len(lines) > 1 and (lines[1].startswith('"mki" ') or '"image/x-maki"' in block):
            claimants.append(lines[0].strip('"'))
    return claimants


def use_private_desktop():
    """Points this process at a private desktop; call before importing gi."""
    root = temporary_folder("mki-desktop-")
    os.environ.update(make_private_desktop(root))
    print(f"exercised: gdk-pixbuf loader {LOADER}", file=sys.stderr)
    return root


GOLDEN = SOURCE / "tests" / "fixtures" / "golden"


def golden_rgb(path):
    """The committed golden picture of the fixture or sample at path (by its
    name): 640 x 400 RGB bytes, decoded by PIL, not by anything of ours."""
    with Image.open(GOLDEN / (pathlib.Path(path).stem + ".png")) as golden:
        if golden.size != (WIDTH, HEIGHT):
            raise ValueError(f"{golden.filename}: not {WIDTH} x {HEIGHT}")
        return golden.convert("RGB").tobytes()


def header_text(path):
    """The header text as the tests read it: bytes 8 to 30 up to the first
    zero, as Shift_JIS (Python's own code page 932, not the loader's iconv)."""
    raw = pathlib.Path(path).read_bytes()[8:31].split(b"\0")[0]
    return raw.decode("cp932", errors="replace")


def _to_linear(level):
    value = level / 255
    return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4


def _to_srgb(value):
    value = value * 12.92 if value <= 0.0031308 else 1.055 * value ** (1 / 2.4) - 0.055
    return round(255 * min(max(value, 0.0), 1.0))


_LINEAR = [_to_linear(level) for level in range(256)]


def block_means(image, columns=16, rows=10, linear=False):
    """The picture shrunk to columns x rows block averages, taken in linear
    light when the picture was scaled that way."""
    image = image.convert("RGB")
    if not linear:
        return list(image.resize((columns, rows), Image.BOX).getdata())
    bands = [band.point(_LINEAR, "F").resize((columns, rows), Image.BOX).getdata()
             for band in image.split()]
    return [tuple(_to_srgb(value) for value in pixel) for pixel in zip(*bands)]


def colour_distance(image, rgb, linear=False):
    """The largest difference of a block average between a picture a host
    showed (at any size) and the golden picture's RGB bytes."""
    reference = Image.frombytes("RGB", (WIDTH, HEIGHT), rgb)
    pairs = zip(block_means(image, linear=linear), block_means(reference, linear=linear))
    return max(abs(a - b) for shown, expected in pairs for a, b in zip(shown, expected))
