#!/usr/bin/env bash
# The arm64 kernels' cost by llvm-mca, where no arm64 processor is at hand
# (timing under qemu means nothing): the NEON set's pixel rows and the
# portable set's, cross-compiled with g++-aarch64-linux-gnu as the arm64
# build compiles them, their marked regions (maki/mca_marks.h) run through
# llvm-mca for a Cortex-A76 and an Apple M1. Prints cycles per 16 pixel
# pairs: a NEON row region is 20 such steps, a portable step 8 pairs.
#
#   bench/arm64_mca.sh
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for set in neon portable; do
  aarch64-linux-gnu-g++ -std=c++17 -O3 -DNDEBUG -DMKI_MCA_MARKS -I. -S \
    -o "$work/$set.s" "maki/kernels_$set.cpp"
  # Only the marked regions: the rest of gcc's output has directives that
  # llvm-mca's assembler does not take.
  awk -v dir="$work" '
    /LLVM-MCA-BEGIN/ { name = $NF; file = dir "/" name ".s"; seen[name]++ }
    file != "" && seen[name] == 1 { print > file }
    /LLVM-MCA-END/ { file = "" }' "$work/$set.s"
done

printf '%-22s %8s %12s %12s\n' region "instr." "cortex-a76" "apple-m1"
for region in portable_packed_step neon_packed_row portable_index8_step neon_index8_row; do
  file="$work/$region.s"
  [ -s "$file" ] || { echo "arm64_mca.sh: no region $region" >&2; exit 1; }
  case $region in
    neon_*) per_16_pairs=20 ;;   # a row: 20 steps of 16 pairs
    *) per_16_pairs=0.5 ;;       # a step: 8 pairs
  esac
  line="$region"
  instructions=
  for cpu in cortex-a76 apple-m1; do
    report=$(llvm-mca -mtriple=aarch64 -mcpu="$cpu" -iterations=100 "$file")
    cycles=$(awk '/^Total Cycles:/ { print $3 }' <<<"$report")
    instructions=$(awk '/^Instructions:/ { print $2 }' <<<"$report")
    line="$line $(awk -v c="$cycles" -v n="$per_16_pairs" 'BEGIN { printf "%.1f", c / 100 / n }')"
  done
  per_step=$(awk -v i="$instructions" -v n="$per_16_pairs" 'BEGIN { printf "%.1f", i / 100 / n }')
  read -r name a76 m1 <<<"$line"
  printf '%-22s %8s %12s %12s\n' "$name" "$per_step" "$a76" "$m1"
done
echo "(instructions and cycles per 16 pixel pairs, the XORed rows)"
