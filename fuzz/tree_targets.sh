#!/usr/bin/env bash
# Prints the name of every fuzz target the tree defines, one a line, sorted:
# the codec's and the module's (MKI_FUZZ_TARGETS in fuzz/CMakeLists.txt) and
# the front ends' (each mki_front_end_fuzz_target in fuzz/front_ends/). Read
# from the sources, not from a build, so a target a build leaves out still
# shows; fuzz.sh and fuzz/build.sh hold what they built to this list.
set -euo pipefail
cd "$(dirname "$0")"
{
  sed -n 's/^set(MKI_FUZZ_TARGETS \(.*\))$/\1/p' CMakeLists.txt | tr ' ' '\n'
  sed -n 's/^ *mki_front_end_fuzz_target(\([a-z_0-9]*\)$/\1/p' front_ends/CMakeLists.txt
} | sed '/^$/d' | sort
