#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them, with a table of times and
# ratios after each part:
#   native   Maki::Decode, maki_decode in every format and kernel set and the
#            picture entries beside memcpy of their bytes and libpng on the
#            same picture, min-of-N in three processes, one after the other,
#            each pinned to one core (bench/decode_bench.cpp); the processor
#            as CPUID names it, the rows and the targets go into
#            docs/benchmarks.md
#   arm64    the NEON and portable kernels' cost by llvm-mca for two arm64
#            cores (bench/arm64_mca.sh), when the arm64 cross compiler is
#            installed
#   wasm     the codec in WebAssembly (the page's SIMD build and its plain
#            fallback) under Node, and inside headless Chromium and Firefox
#            ESR, against the native decode to RGBA of the same pictures, in
#            one run (web/bench/decode_ratio.mjs, web/bench/browser_ratio.mjs;
#            not with --smoke: ./test.sh web runs their checks)
#   thumbnail  the converter's whole-process CPU for a 256-pixel thumbnail
#            against gdk-pixbuf-thumbnailer on the same picture as PNG
#            (bench/thumbnail_cpu.py)
#   tree     the peak memory of mki decode -r on 10,000 and 100,000 files
#            (bench/decode_tree_rss.py)
#   Wine     when Wine is installed: the benchmark builds of mki.spi and
#            mki.sph, each loaded by a host of its own width, beside memcpy
#            and a zero-filled global block in the same process
#            (bench/module_bench.sh, out/bench-wine.json)
#
#   ./bench.sh              the whole run
#   ./bench.sh --smoke      checks and three rounds only (as test.sh runs it)
#   ./bench.sh ARGS...      arguments for the native part, e.g.
#                           --filter=maki_decode --rounds=500
set -euo pipefail
cd "$(dirname "$0")"

smoke=false
for argument in "$@"; do
  [ "$argument" = --smoke ] && smoke=true
done

./setup.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMKI_BENCH=ON -DMKI_TESTS=OFF \
  -DMKI_DIST_DIR="$PWD/build/bench/dist"
cmake --build build/bench -j"$(nproc)" --target mki_bench mki
mkdir -p out
# Each native row keeps its fastest of 2,000 rounds, in three processes;
# the table gives the medians and each target's spread over them. A whole
# run (no arguments) writes its table into docs/benchmarks.md.
native_args=("$@")
[ $# -eq 0 ] && native_args+=(--doc=docs/benchmarks.md)
build/bench/bench/mki_bench "${native_args[@]}"

if ! $smoke && command -v aarch64-linux-gnu-g++ >/dev/null && command -v llvm-mca >/dev/null; then
  bench/arm64_mca.sh
fi

# The thumbnailer as a file manager runs it, one process a picture.
thumbnail_args=()
$smoke && thumbnail_args=(--smoke)
python3 bench/thumbnail_cpu.py "${thumbnail_args[@]}" build/bench/dist/mki samples/coffee.mki \
  tests/fixtures/golden/coffee.png

# The peak memory of decode -r on trees of 10,000 and 100,000 files.
python3 bench/decode_tree_rss.py "${thumbnail_args[@]}" build/bench/dist/mki tests/fixtures/flat.mki

# The WebAssembly build under Node beside the native library, per picture.
if ! $smoke; then
  export NODE_PATH=/usr/share/nodejs  # Debian's emscripten finds its packages here
  cmake -S . -B build/bench-wasm -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake \
    -DMKI_TESTS=OFF -DMKI_CONVERTER=OFF -DMKI_DIST_DIR="$PWD/build/bench-wasm/dist"
  cmake --build build/bench-wasm -j"$(nproc)" --target npm_package web_page
  cmake --build build/bench -j"$(nproc)" --target native_decode_time
  pictures=(samples/*.mki tests/fixtures/allflags.mki tests/fixtures/flat.mki)
  codec=build/bench-wasm/npm/package
  for build in simd plain; do
    node web/bench/decode_ratio.mjs "$codec" "$build" build/bench/web/native_decode_time "${pictures[@]}"
  done
  (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
  node web/bench/browser_ratio.mjs "$codec" build/bench/web/native_decode_time "${pictures[@]}"
  # The page against the browsers' own PNG path, showing pictures.
  node web/bench/display_ratio.mjs build/bench-wasm/dist/web/index.html samples/*.mki
fi

if ! command -v wine >/dev/null; then
  echo "bench.sh: Wine is not installed; no Windows module benchmark"
  exit 0
fi
if $smoke; then
  bench/module_bench.sh --smoke
else
  bench/module_bench.sh
fi
