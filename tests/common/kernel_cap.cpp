// Linked into the codec's tests and fuzz replays, never into what ships: with
// MKI_KERNEL_SET=NAME in the environment (portable, ssse3, avx2, avx512, neon) the
// program decodes with that kernel set, so that one run per set under a
// sanitizer shows an over-read in any of them. An unknown name, or a set
// this processor does not run, stops the program before any test.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "maki/decode_kernels.h"

namespace {

bool CapKernelSet() {
  const char* wanted = std::getenv("MKI_KERNEL_SET");
  if (wanted == nullptr || *wanted == '\0') return false;
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (std::strcmp(wanted, maki::KernelSetName(set)) != 0) continue;
    if (maki::ChooseKernelSet(set)) {
      std::fprintf(stderr, "kernel set capped at %s\n", wanted);
      return true;
    }
    std::fprintf(stderr, "MKI_KERNEL_SET=%s: this processor does not run that set\n", wanted);
    std::exit(2);
  }
  std::fprintf(stderr, "MKI_KERNEL_SET=%s: no such kernel set\n", wanted);
  std::exit(2);
}

const bool capped = CapKernelSet();

}  // namespace
