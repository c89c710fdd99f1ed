#!/bin/sh
# each_kernel_set.sh BUILD_DIR [CTEST_ARGS...]
# The codec's tests and the fuzz replays (label kernel_sets) of BUILD_DIR
# once for each kernel set this processor runs, capped through
# MKI_KERNEL_SET: each set's loads differ, and only there does an over-read
# of that set show. Stops at the first set that fails. For a cross build,
# MKI_TEST_EMULATOR names the program that runs its programs (as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu"); ctest knows it from the build.
set -u
build=$1
shift
# shellcheck disable=SC2086 # the emulator's words
sets=$(${MKI_TEST_EMULATOR:-} "$build/tests/maki/kernels/maki_kernels_test" --gtest_filter='*EveryProcessorRunsThePortableSet' |
  sed -n 's/^kernel sets this processor runs://p')
[ -n "$sets" ] || { echo "each_kernel_set.sh: the kernel test names no kernel set" >&2; exit 1; }
for set in $sets; do
  echo "the codec's tests and replays with the $set kernels"
  MKI_KERNEL_SET=$set ctest --test-dir "$build" -L kernel_sets "$@" || exit 1
done
