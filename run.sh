#!/usr/bin/env bash
# Sets up the machine, builds mki natively, for 32-bit Windows (dist/mki.spi,
# dist/mki-wic32.dll) and for x64 Windows (dist/mki.sph, dist/mki-wic64.dll),
# then decodes every samples/*.mki with
# the 32-bit plug-in under Wine, through spihost, into out/NAME.bmp, and with
# the x64 plug-in through spihost64 into out/x64/NAME.bmp, which must be the
# same bytes. Packs the release for Windows users into
# dist/mki-VERSION-windows.zip and the installers dist/mki-VERSION-windows.msi
# (64-bit Windows) and dist/mki-VERSION-windows-x86.msi, and builds the web page dist/web/index.html
# (the codec in WebAssembly, one offline file). Exits non-zero when any
# sample fails.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
prefix="$PWD/build/win32/wineprefix"
prefix64="$PWD/build/win64/wineprefix"
# Wine makes Linux file names in the locale's character set: keep any
# name whole.
export LC_ALL=C.UTF-8

./setup.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release -DMKI_DIST_DIR="$PWD/dist"
cmake --build build/native -j"$jobs"
cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release -DMKI_DIST_DIR="$PWD/dist" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build/win32 -j"$jobs"
cmake -S . -B build/win64 -DCMAKE_BUILD_TYPE=Release -DMKI_DIST_DIR="$PWD/dist" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
cmake --build build/win64 -j"$jobs"
# The web page, dist/web/index.html: the codec in WebAssembly inside one
# offline file. Debian's emscripten finds its JavaScript packages through
# NODE_PATH.
NODE_PATH=/usr/share/nodejs cmake -S . -B build/wasm -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake -DMKI_TESTS=OFF -DMKI_CONVERTER=OFF
NODE_PATH=/usr/share/nodejs cmake --build build/wasm -j"$jobs"
tools/wine_prefix.sh "$prefix"
tools/wine_prefix.sh "$prefix64"

# The release: both modules and both WIC decoders, read-mes, licence and
# sums in one zip, and the installers for 64-bit and 32-bit Windows beside it.
release_version=$(cat build/win32/release_version)
report_address=$(cat build/win32/report_address)
release_zip=$(python3 tools/release/windows_zip.py --version "$release_version" \
  --report-address "$report_address" \
  --out dist dist/mki.spi dist/mki.sph dist/mki-wic32.dll dist/mki-wic64.dll)
release_msis=$(python3 tools/release/windows_msi.py --version "$release_version" \
  --report-address "$report_address" --dist dist --out dist)

shopt -s nullglob nocaseglob
samples=(samples/*.mki)
shopt -u nocaseglob
if [ ${#samples[@]} -eq 0 ]; then
  echo "run.sh: no samples/*.mki to decode" >&2
  exit 1
fi

mkdir -p out out/x64
written=()
written64=()
failed=()
for sample in "${samples[@]}"; do
  name=$(basename "$sample")
  bmp="out/${name%.*}.bmp"
  bmp64="out/x64/${name%.*}.bmp"
  echo "=== $sample"
  if WINEPREFIX="$prefix" WINEDEBUG=-all wine dist/spihost.exe dist/mki.spi "$sample" "$bmp"; then
    written+=("$bmp")
  else
    failed+=("$sample")
  fi
  echo "=== $sample (x64)"
  if WINEPREFIX="$prefix64" WINEDEBUG=-all wine dist/spihost64.exe dist/mki.sph "$sample" "$bmp64" &&
     cmp "$bmp" "$bmp64"; then
    written64+=("$bmp64")
  else
    failed+=("$sample (x64)")
  fi
done
WINEPREFIX="$prefix" wineserver --wait || true
WINEPREFIX="$prefix64" wineserver --wait || true

# The same samples through the native converter, as PNGs beside the BMPs.
echo "=== mki decode"
pngs=()
for sample in "${samples[@]}"; do
  name=$(basename "$sample")
  pngs+=("out/${name%.*}.png")
done
if ! dist/mki decode -f -d out "${samples[@]}"; then
  failed+=("mki decode")
fi

echo
echo "Decoded ${#written[@]} of ${#samples[@]} samples into $PWD/out:"
for bmp in "${written[@]}"; do
  echo "  $bmp"
done
echo "and ${#written64[@]} with the x64 plug-in, the same bytes, into $PWD/out/x64."
echo "and with dist/mki into PNGs:"
for png in "${pngs[@]}"; do
  if [ -f "$png" ]; then echo "  $png"; fi
done
echo "The release for Windows: $PWD/$release_zip"
for msi in $release_msis; do echo "  and its installer: $PWD/$msi"; done
echo "The web page that opens them in a browser: $PWD/dist/web/index.html"
if [ ${#failed[@]} -gt 0 ]; then
  echo "run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
