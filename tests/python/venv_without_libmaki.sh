#!/bin/bash
# The wheel as a Python user installs it, on a machine without libmaki1:
#   venv_without_libmaki.sh WORK WHEEL SYSTEM_SITE CHECKOUT [PYTEST ARGS...]
# In a private mount namespace (it starts one for itself), every libmaki.so*
# of the system's library folders is hidden behind an overlay whose upper
# layer is in memory, and so is any pillow_maki in the system's site folders;
# both are checked before anything runs. Then a fresh venv (the system's
# site packages only for Debian's Pillow and pytest) installs WHEEL with pip,
# offline, and runs the tests from there; and the package built for the
# system's library (installed at SYSTEM_SITE) must fail to import with an
# ImportError that says how to get libmaki. Last, `pip install CHECKOUT/python`
# (a copy of the tree: it builds there) replaces the wheel's install and
# opens a picture. Nothing outside WORK and CHECKOUT changes.
set -euo pipefail

if [ "${MKI_IN_NAMESPACE:-}" != 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "venv_without_libmaki.sh: needs root for its mount namespace (unshare -m)" >&2
    exit 1
  fi
  exec env MKI_IN_NAMESPACE=1 unshare --mount --propagation private "$0" "$@"
fi

work=$1 wheel=$2 system_site=$3 checkout=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$work" && mkdir -p "$work/overlay"
# The overlays' upper layers live in memory, on a filesystem that takes them
# whatever the work folder's is.
mount -t tmpfs mki-overlays "$work/overlay"

# Where the dynamic loader looks: its cache's folders, the configured ones
# and the defaults.
library_dirs() {
  { ldconfig -p | sed -n 's|.* => \(/.*\)/[^/]*$|\1|p'
    cat /etc/ld.so.conf.d/*.conf 2>/dev/null | grep '^/' || true
    printf '%s\n' /lib /usr/lib /lib64 /usr/lib64 /usr/local/lib "/usr/lib/$(gcc -print-multiarch)"
  } | while read -r dir; do [ -d "$dir" ] && readlink -f "$dir"; done | sort -u
}

# Hides DIR's entries matching NAME behind an overlay (its whiteouts in memory).
hide() {
  local dir=$1 name=$2 layer
  layer="$work/overlay/$(echo "$dir" | tr / _)"
  mkdir -p "$layer/upper" "$layer/work"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" "$dir"
  find "$dir" -maxdepth 1 -name "$name" -exec rm -rf {} +
}

hidden=()
for dir in $(library_dirs); do
  if compgen -G "$dir/libmaki.so*" >/dev/null; then hide "$dir" 'libmaki.so*'; hidden+=("$dir"); fi
done
for dir in $(/usr/bin/python3 -c 'import site; print("\n".join(site.getsitepackages()))'); do
  if compgen -G "$dir/pillow_maki*" >/dev/null; then hide "$dir" 'pillow_maki*'; hidden+=("$dir"); fi
done

# The checks: each overlay is a mount of this namespace only, and neither a
# system libmaki nor a system pillow_maki can be found any more.
for dir in ${hidden[@]+"${hidden[@]}"}; do
  findmnt --noheadings --types overlay --target "$dir" >/dev/null ||
    { echo "no overlay on $dir" >&2; exit 1; }
done
if /usr/bin/python3 -c 'import ctypes; ctypes.CDLL("libmaki.so.1")' 2>/dev/null; then
  echo "libmaki.so.1 still loads from the system: not testing" >&2
  exit 1
fi
if /usr/bin/python3 -P -c 'import pillow_maki' 2>/dev/null; then
  echo "a pillow_maki is still importable from the system: not testing" >&2
  exit 1
fi
echo "no libmaki.so.1 on the system here (hidden in: ${hidden[*]:-nothing to hide})"

export PYTHONDONTWRITEBYTECODE=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1 PIP_CONFIG_FILE=/dev/null
unset MAKI_LIBRARY PYTHONPATH
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation "$wheel"

# The installed package, its copy of libmaki, and the tests against the golden data.
"$work/venv/bin/python" -P - "$work/venv" <<'EOF'
import os, sys
import pillow_maki
venv = os.path.realpath(sys.argv[1])
library = pillow_maki._library.lib._name
assert os.path.realpath(pillow_maki.__file__).startswith(venv + os.sep), pillow_maki.__file__
assert os.path.realpath(library).startswith(venv + os.sep), library
print(f"pillow_maki {pillow_maki.library_version()} from {os.path.relpath(library, venv)} in the venv")
EOF
(cd "$root" && MKI_PYTHON_PACKAGE=bundled "$work/venv/bin/python" -P -m pytest -q \
  -p no:cacheprovider tests/python "$@")

# The package built for the system's library, with none there.
PYTHONPATH=$system_site /usr/bin/python3 -P - <<'EOF'
try:
    import pillow_maki.pillow
except ImportError as error:
    assert type(error).__name__ == "LibraryNotFoundError", type(error)
    assert "apt install libmaki1" in str(error) and "pip install pillow-maki" in str(error), error
    print("without libmaki1:", error)
else:
    raise SystemExit("pillow_maki imported without any libmaki")
EOF

# pip install ./python from a checkout: the codec's sources beside it.
(cd "$checkout" && "$work/venv/bin/python" -m pip install --quiet --no-index --no-build-isolation \
  --force-reinstall ./python)
(cd "$root" && "$work/venv/bin/python" -P - "$work/venv" <<'EOF'
import os, sys
import pillow_maki.pillow
from PIL import Image
venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(pillow_maki._library.lib._name).startswith(venv + os.sep)
with Image.open("samples/coffee.mki") as image, Image.open("tests/fixtures/golden/coffee.png") as golden:
    assert image.tobytes() == golden.tobytes()
    assert image.getpalette()[:48] == golden.getpalette()[:48]
print("pip install ./python: a picture opens through its own libmaki")
EOF
)
