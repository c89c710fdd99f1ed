#!/usr/bin/env bash
# Installs what building and testing mki needs on Debian 12, as root with
# apt-get. A machine that has everything installs nothing and reads no
# package list. ./test.sh, ./run.sh and ./bench.sh call it once each; the
# Wine prefixes are made by tools/wine_prefix.sh, which installs nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  googletest libgtest-dev
  libpng-dev libimagequant-dev libdeflate-dev
  # mki encode reads JPEG, GIF, BMP and TIFF through GdkPixbuf, WebP through
  # its WebP loader.
  libgdk-pixbuf-2.0-dev webp-pixbuf-loader
  python3-pil
  # The converter's tests check that file(1) reads a written picture's size.
  file
  g++-mingw-w64-i686 g++-mingw-w64-x86-64
  wine wine32:i386 wine64
  # Sanitizer and fuzz builds; llvm-symbolizer gives their reports lines.
  clang libclang-rt-14-dev llvm
  # The Qt image format plug-in for Qt 5 and Qt 6, and the Qt programs its
  # tests open a picture in on a virtual screen: qimgv and KDE's Gwenview
  # (Qt 5, Gwenview with the MIME type made known by update-mime-database)
  # and Qt 6's QML runtime; ImageMagick's import takes the screenshots.
  qtbase5-dev qt6-base-dev
  qimgv gwenview shared-mime-info
  qml-qt6 qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtqml-workerscript
  xvfb imagemagick
  # The Linux desktop: the gdk-pixbuf loader, the MIME type and the
  # thumbnailer, tried in their hosts (python3-gi, GnomeDesktop's thumbnail
  # factory in its bubblewrap sandbox, Eye of GNOME under Xvfb), and the
  # Debian package (dpkg-shlibdeps, lintian).
  libgdk-pixbuf-2.0-dev libgdk-pixbuf2.0-bin shared-mime-info libglib2.0-bin
  python3-gi gir1.2-gdkpixbuf-2.0 gir1.2-gtk-3.0 gir1.2-gnomedesktop-3.0 bubblewrap
  xdg-utils libfile-mimeinfo-perl xvfb xauth x11-utils dbus eog dpkg-dev lintian help2man
  # Its trigger writes the applications' MIME cache that xdg-mime reads, as
  # the packages' desktop entries are installed (./test.sh debian).
  desktop-file-utils
  # The shells whose completion of mki the converter's tests try.
  bash-completion zsh fish
  # Unicode's data files, from which tools/invisible_characters.py makes the
  # converter's table of characters it escapes in names (and its test checks it).
  unicode-data
  # The Debian packages (./test.sh debian): built with debhelper under
  # fakeroot, checked by lintian, installed with apt into overlays; KIO's
  # thumbnailing (libkf5kio-dev for the program that asks, kio and
  # kio-extras for the workers that make them) and man-db for the pages.
  debhelper fakeroot libkf5kio-dev extra-cmake-modules kio kio-extras man-db
  # The Python module's package, built with pybuild (its pyproject plugin)
  # for every supported Python 3 (python3-all).
  dh-python python3-all pybuild-plugin-pyproject
  # The web page: the codec built to WebAssembly, tested in Chromium and in
  # Firefox ESR (driven over WebDriver BiDi).
  emscripten chromium firefox-esr
  # The Python package: its wheel built as pybuild builds it, tested with
  # the system's Pillow and pytest; mypy checks its type hints.
  python3-setuptools python3-build python3-installer python3-pytest mypy
  # The wheel with libmaki inside: bdist_wheel for setuptools before 70.1,
  # and the venv that pip installs it into (with pip itself).
  python3-wheel python3-venv
  # The GIMP plug-in, built against libgimp 2.0 and tested in GIMP's batch mode.
  gimp libgimp2.0-dev
  # The npm package's type check.
  node-typescript
  # The page's build bundles the npm package's module into its one file;
  # its tests check the zip file of "Save all" with unzip.
  esbuild unzip
  # The codec's NEON kernels: cross-built for arm64, their tests run under
  # qemu's user-mode emulator (./test.sh arm64).
  g++-aarch64-linux-gnu qemu-user
  # The Windows installer: the .msi built with wixl, its dialogs added and its
  # tables read back with msibuild and msiinfo (msitools).
  wixl msitools
  # The .msi made to the same bytes every time: wixl stamps it with the clock.
  faketime
)

# The packages of the list that are installed, one a line, by the name the
# list gives them (wine32:i386 with its architecture): one dpkg-query for all.
installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package} ${Architecture}\n' "${packages[@]}" 2>/dev/null |
    awk '$1 == "ii" { print $2; print $2 ":" $3 }' || true
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "setup.sh: must run as root to install: $*" >&2
    exit 1
  fi
}

install_missing_packages() {
  local missing=() package
  declare -A have=()
  while read -r package; do have[$package]=1; done < <(installed_packages)
  for package in "${packages[@]}"; do
    [ -n "${have[$package]:-}" ] || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  echo "setup.sh: installing ${missing[*]}"
  # wine32 is an i386 package: the architecture must be known to dpkg
  # before the package lists are read.
  if [[ " ${missing[*]} " == *":i386 "* ]] &&
     ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  # One update, one install; no translated package descriptions to fetch.
  as_root apt-get update -o Acquire::Languages=none
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
}

if [ $# -gt 0 ]; then
  echo "usage: setup.sh (Wine prefixes: tools/wine_prefix.sh DIR)" >&2
  exit 2
fi

# Several builds may set up at once (test suites, benchmarks): one apt-get
# at a time, the others wait and then find their packages there.
exec 9>/tmp/mki-setup.lock
flock 9
install_missing_packages
flock -u 9
