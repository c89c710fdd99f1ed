// The decoder's kernel sets this processor runs, for tests that hold each
// of them to the same answers, and a fixture that puts back the set the
// test found.
#pragma once

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "maki/decode_kernels.h"

namespace kernel_sets {

// Lowest first, never empty (the portable set runs everywhere). Under a cap
// (MKI_KERNEL_SET, tests/common/kernel_cap.cpp) only the capped set: the
// run without a cap has already held every set to the same answers.
inline std::vector<maki::KernelSet> Runnable() {
  const char* cap = std::getenv("MKI_KERNEL_SET");
  if (cap != nullptr && *cap != '\0') return {maki::ActiveKernelSet()};
  std::vector<maki::KernelSet> sets;
  for (maki::KernelSet set : maki::kAllKernelSets) {
    if (maki::KernelSetRuns(set)) sets.push_back(set);
  }
  return sets;
}

class KeepsKernelSet : public testing::Test {
 protected:
  void TearDown() override { maki::ChooseKernelSet(saved_); }
  const maki::KernelSet saved_ = maki::ActiveKernelSet();
};

}  // namespace kernel_sets
