#!/usr/bin/env bash
# Sets up the machine, builds mki natively and for 32-bit Windows, then
# decodes every samples/*.mki with the plug-in under Wine, through spihost,
# into out/NAME.bmp. Exits non-zero when any sample fails.
set -euo pipefail
cd "$(dirname "$0")"

jobs=$(nproc)
prefix="$PWD/build/win32/wineprefix"

./setup.sh
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Release
cmake --build build/native -j"$jobs"
cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build/win32 -j"$jobs"
./setup.sh --wine-prefix "$prefix"

shopt -s nullglob nocaseglob
samples=(samples/*.mki)
shopt -u nocaseglob
if [ ${#samples[@]} -eq 0 ]; then
  echo "run.sh: no samples/*.mki to decode" >&2
  exit 1
fi

mkdir -p out
written=()
failed=()
for sample in "${samples[@]}"; do
  name=$(basename "$sample")
  bmp="out/${name%.*}.bmp"
  echo "=== $sample"
  if WINEPREFIX="$prefix" WINEDEBUG=-all wine dist/spihost.exe dist/mki.spi "$sample" "$bmp"; then
    written+=("$bmp")
  else
    failed+=("$sample")
  fi
done
WINEPREFIX="$prefix" wineserver --wait || true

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
echo "and with dist/mki into PNGs:"
for png in "${pngs[@]}"; do
  if [ -f "$png" ]; then echo "  $png"; fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run.sh: failed: ${failed[*]}" >&2
  exit 1
fi
