#!/usr/bin/env bash
# Builds every fuzz target the way continuous fuzzing services call a
# project's build script: with the compilers and flags they give, linked
# with their engine, each target put into $OUT with its seed corpus
# (NAME_seed_corpus.zip) and dictionary (NAME.dict).
#
#   CC=clang CXX=clang++ CFLAGS=... CXXFLAGS=... LIB_FUZZING_ENGINE=-fsanitize=fuzzer \
#     OUT=/some/folder fuzz/build.sh
#
# $CFLAGS and $CXXFLAGS carry the sanitizer and coverage flags; nothing is
# added to them but the project's own. $WORK (default: a build folder below
# $OUT) holds the CMake build.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${OUT:?OUT names the folder the targets go to}"
: "${LIB_FUZZING_ENGINE:?LIB_FUZZING_ENGINE is how the targets link the fuzzing engine}"
work=${WORK:-$OUT/build}
mkdir -p "$OUT" "$work"

cmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
  -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-}" \
  -DMKI_FUZZ=ON -DMKI_FUZZ_ENGINE="$LIB_FUZZING_ENGINE" \
  -DMKI_TESTS=OFF -DMKI_CONVERTER=ON -DMKI_GDK_PIXBUF=ON \
  -DMKI_QT=ON -DMKI_QT_VERSION=5 -DMKI_QT_TESTS=OFF -DMKI_DIST_DIR="$work/dist"
cmake --build "$work" -j"${MKI_JOBS:-$(nproc)}" --target fuzz_programs

mapfile -t targets <"$work/fuzz/targets.txt"
for target in "${targets[@]}"; do
  program=$(find "$work/fuzz" -name "${target}_fuzzer" -type f -perm -u+x | head -1)
  [ -n "$program" ] || { echo "build.sh: ${target}_fuzzer was not built" >&2; exit 1; }
  cp "$program" "$OUT/"
  cp fuzz/mki.dict "$OUT/${target}_fuzzer.dict"
  seeds=$(mktemp -d)
  fuzz/seed_corpus.sh "$target" "$seeds"
  cp -r "fuzz/regressions/$target/." "$seeds/"
  rm -f "$OUT/${target}_fuzzer_seed_corpus.zip"
  (cd "$seeds" && cmake -E tar cf "$OUT/${target}_fuzzer_seed_corpus.zip" --format=zip .)
  rm -rf "$seeds"
  # The inputs go up to a little past the longest picture.
  printf '[libfuzzer]\nmax_len = 160000\n' >"$OUT/${target}_fuzzer.options"
done

# Every target the tree defines is in $OUT, and nothing else.
built=$(find "$OUT" -maxdepth 1 -name '*_fuzzer' -type f -printf '%f\n' | sed 's/_fuzzer$//' | sort)
if [ "$built" != "$(fuzz/tree_targets.sh)" ]; then
  echo "build.sh: the programs in $OUT are not the tree's fuzz targets:" >&2
  diff <(fuzz/tree_targets.sh) <(echo "$built") >&2 || true
  exit 1
fi
echo "build.sh: ${#targets[@]} targets in $OUT: ${targets[*]}"
