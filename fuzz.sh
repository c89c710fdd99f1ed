#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, replays the kept regression inputs and the
# seeds, and runs every target for a while.
#
#   ./fuzz.sh [SECONDS]      seconds per target: the argument, else
#                            $MKI_FUZZ_SECONDS, else 60
#
# The targets that fuzz/CMakeLists.txt lists run side by side, as many at
# once as there are cores. Each keeps a growing corpus in
# build/fuzz/corpus/NAME, seeded from the fixtures, the samples and the kept
# regression inputs; what a target finds lands in build/fuzz/findings/NAME/
# and fails the run. Once the fault
# is fixed, copy the finding into fuzz/regressions/NAME/: ctest replays it
# in every native build from then on. Logs: build/fuzz/logs/NAME.log.
#
# MKI_FUZZ_BUILD_DIR picks another build folder (default build/fuzz).
set -euo pipefail
cd "$(dirname "$0")"

seconds=${1:-${MKI_FUZZ_SECONDS:-60}}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: fuzz.sh [SECONDS]  (a whole number above 0)" >&2
  exit 2
fi
build=${MKI_FUZZ_BUILD_DIR:-build/fuzz}

# The front ends' targets come along: the gdk-pixbuf loader, the Qt 5
# plug-in's handler (without the plug-in's own tests) and what the
# converter's encode reads.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DMKI_FUZZ=ON \
  -DMKI_SANITIZE=address,undefined -DMKI_TESTS=OFF -DMKI_CONVERTER=ON \
  -DMKI_GDK_PIXBUF=ON -DMKI_QT=ON -DMKI_QT_VERSION=5 -DMKI_QT_TESTS=OFF \
  -DMKI_DIST_DIR="$PWD/$build/dist" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_programs

# The targets fuzz/CMakeLists.txt defines.
mapfile -t targets <"$build/fuzz/targets.txt"
if [ "$(sort "$build/fuzz/targets.txt")" != "$(fuzz/tree_targets.sh)" ]; then
  echo "fuzz.sh: the build's targets are not the tree's:" >&2
  diff <(fuzz/tree_targets.sh) <(sort "$build/fuzz/targets.txt") >&2 || true
  exit 1
fi
echo "fuzz.sh: ${#targets[@]} targets: ${targets[*]}"
jobs=$(nproc)
[ "$jobs" -le ${#targets[@]} ] || jobs=${#targets[@]}

# Seeds (fuzz/seed_corpus.sh): every fixture and sample, with what each
# target reads after the picture.
seed_corpus() {
  local target=$1 corpus="$build/corpus/$1"
  mkdir -p "$corpus"
  [ -n "$(ls -A "$corpus")" ] && return 0
  fuzz/seed_corpus.sh "$target" "$corpus"
}

run_target() {
  local target=$1
  local findings="$build/findings/$target" log="$build/logs/$target.log"
  mkdir -p "$findings" "$(dirname "$log")"
  # Inputs up to a little past the largest picture; no allocation of the
  # module comes near 64 MB, so a bigger one is a fault.
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    "$build/fuzz/${target}_fuzzer" "$build/corpus/$target" \
      "fuzz/regressions/$target" \
      -dict=fuzz/mki.dict -max_len=160000 -max_total_time="$seconds" \
      -timeout=20 -malloc_limit_mb=64 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$log" 2>&1
}

# What was ever found is replayed first, as ctest does in every native build.
ctest --test-dir "$build" --output-on-failure -L fuzz_replay

for target in "${targets[@]}"; do seed_corpus "$target"; done

echo "fuzz.sh: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
failed=()
pids=()
names=()
flush() {
  local i
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then failed+=("${names[$i]}"); fi
  done
  pids=()
  names=()
}
for target in "${targets[@]}"; do
  run_target "$target" &
  pids+=($!)
  names+=("$target")
  [ ${#pids[@]} -lt "$jobs" ] || flush
done
flush

for target in "${targets[@]}"; do
  log="$build/logs/$target.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  corpus=$(find "$build/corpus/$target" -type f | wc -l)
  found=$(find "$build/findings/$target" -type f | wc -l)
  printf '%-16s %10s runs  %6s/s  corpus %5s  findings %s\n' \
    "$target" "${runs:-?}" "${rate:-?}" "$corpus" "$found"
done

if [ ${#failed[@]} -gt 0 ]; then
  for target in "${failed[@]}"; do
    echo "=== $target: see $build/logs/$target.log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*check failed)' "$build/logs/$target.log" | head -5 || true
    ls "$build/findings/$target"
  done
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz.sh: no findings"
