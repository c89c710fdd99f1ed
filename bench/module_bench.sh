#!/usr/bin/env bash
# The Windows modules' benchmark under Wine (bench/module_bench.cpp): builds
# the benchmark builds of mki.spi and mki.sph (with their kernel-set entry,
# which released modules lack) and runs each in a host of its width, in a
# Wine prefix inside the build tree. Each host process times min-of-N as
# the native benchmark does; the hosts take turns three times (three
# processes each, each with its own order of rounds), and
# bench/module_table.py prints both modules side by side from the medians
# over the processes, with each target's spread (out/bench-wine.json). A
# whole run writes that table into docs/benchmarks.md. ./bench.sh runs
# this after the native benchmark.
#
#   bench/module_bench.sh [--smoke]   --smoke: checks and three rounds, one turn
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=()
turns=3
doc=(--doc docs/benchmarks.md)
if [ "${1:-}" = --smoke ]; then
  smoke=(--smoke)
  turns=1
  doc=()
fi

prefix="$PWD/build/bench-wine/wineprefix"
tools/wine_prefix.sh "$prefix"
for bits in 32 64; do
  toolchain=cmake/mingw-i686.cmake
  [ "$bits" = 64 ] && toolchain=cmake/mingw-x86_64.cmake
  cmake -S . -B "build/bench-win$bits" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DMKI_BENCH=ON -DMKI_TESTS=OFF \
    -DMKI_MODULE_BENCH_ENTRY=ON -DMKI_DIST_DIR="$PWD/build/bench-win$bits/dist" >/dev/null
  cmake --build "build/bench-win$bits" -j"${MKI_JOBS:-$(nproc)}" --target module_bench
done

export WINEPREFIX="$prefix" WINEDEBUG=-all
mkdir -p out/bench-wine
status=0
picture="$PWD/samples/coffee.mki"
spi_runs=() sph_runs=()
for turn in $(seq "$turns"); do
  spi_runs+=("out/bench-wine/spi-$turn.json") sph_runs+=("out/bench-wine/sph-$turn.json")
  wine build/bench-win32/bench/module_bench.exe "${smoke[@]}" --seed "$turn" \
    --json "out/bench-wine/spi-$turn.json" build/bench-win32/dist/mki.spi "$picture" || status=1
  wine build/bench-win64/bench/module_bench64.exe "${smoke[@]}" --seed "$turn" \
    --json "out/bench-wine/sph-$turn.json" build/bench-win64/dist/mki.sph "$picture" || status=1
done
wineserver --wait || true
if [ "$status" -ne 0 ]; then
  echo "bench_wine.sh: a check failed; see above" >&2
  exit 1
fi
python3 bench/module_table.py "${smoke[@]}" "${doc[@]}" --out out/bench-wine.json \
  --spi "${spi_runs[@]}" --sph "${sph_runs[@]}"
