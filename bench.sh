#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them: Maki::Decode and the
# picture entries beside memcpy of 128,000 bytes and libpng on the same
# picture, with a table of times and ratios at the end. Google Benchmark's
# JSON goes to out/bench.json.
#
#   ./bench.sh              five repetitions; the table shows the medians
#   ./bench.sh --smoke      checks and a few iterations only (as test.sh runs it)
#   ./bench.sh FLAGS...     Google Benchmark flags, e.g. --benchmark_filter=Decode
set -euo pipefail
cd "$(dirname "$0")"

./setup.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DMKI_BUILD_BENCH=ON -DMKI_BUILD_TESTS=OFF
cmake --build build/bench -j"$(nproc)" --target mki_bench
mkdir -p out
build/bench/bench/mki_bench --benchmark_out=out/bench.json --benchmark_out_format=json \
  --benchmark_repetitions=5 "$@"
