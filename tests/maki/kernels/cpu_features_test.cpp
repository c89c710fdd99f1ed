// The kernel set chosen from what CPUID and XGETBV answer: every feature a
// set uses is asked for, and so is the OS's saving of the registers it
// needs, on processors and virtual machines this one is not.
#include <cstdint>

#include <gtest/gtest.h>

#include "maki/decode_kernels.h"

namespace {

using maki::KernelSet;
using maki::ProcessorFeatures;

// Leaf 1 ECX bits.
constexpr uint32_t kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27, kAvx = 1u << 28;
// Leaf 7 EBX and ECX bits.
constexpr uint32_t kAvx2 = 1u << 5, kBmi1 = 1u << 3, kBmi2 = 1u << 8, kAvx512f = 1u << 16, kAvx512bw = 1u << 30,
                   kAvx512vl = 1u << 31;
// These are ECX bits, so they belong in the third argument of Without: kVbmi2 passed as the EBX
// mask would clear bit 6 of the wrong word and leave the feature on.
constexpr uint32_t kVbmi = 1u << 1, kVbmi2 = 1u << 6, kBitalg = 1u << 12;
// XCR0: x87, SSE, AVX (upper YMM), opmask, ZMM 0-15 upper, ZMM 16-31.
constexpr uint64_t kYmmSaved = 0x07, kZmmSaved = 0xE7;

// The full baseline: it holds every bit named above, so a case that clears one bit and gets a
// lower set shows that this bit alone was needed.
constexpr ProcessorFeatures kZen4 = {kSsse3 | kPopcnt | kOsxsave | kAvx,
                                     kAvx2 | kBmi1 | kBmi2 | kAvx512f | kAvx512bw | kAvx512vl,
                                     kVbmi | kVbmi2 | kBitalg, kZmmSaved};
// The baseline for what AVX2 needs: with no AVX-512 bits and only 0x07 in XCR0, kAvx2 is the
// highest set it can give.
constexpr ProcessorFeatures kHaswell = {kSsse3 | kPopcnt | kOsxsave | kAvx, kAvx2 | kBmi1 | kBmi2,
                                        0, kYmmSaved};

// The masks name the bits to clear, and 0 leaves a word as it is. The features come by value, so
// the shared baselines stay whole.
ProcessorFeatures Without(ProcessorFeatures f, uint32_t ecx1, uint32_t ebx7, uint32_t ecx7,
                          uint64_t xcr0) {
  f.leaf1_ecx &= ~ecx1;
  f.leaf7_ebx &= ~ebx7;
  f.leaf7_ecx &= ~ecx7;
  // Clearing 0x20 from 0xE7 leaves 0xC7, which still holds all of 0x07, so AVX2 stays usable;
  // clearing 0x04 leaves 0xE3 and rules out both YMM and ZMM sets.
  f.xcr0 &= ~xcr0;
  return f;
}

// The answers are made up and passed in, so the result does not depend on the machine running the
// test. A missing AVX-512 need drops the choice to kAvx2, a missing AVX2 need to kSsse3 even when
// the AVX-512 bits remain, and a missing SSSE3 bit to kPortable.
TEST(KernelChoice, EveryFeatureAndSavedStateEachSetNeeds) {
  struct Case {
    const char* what;
    ProcessorFeatures features;
    KernelSet want;
  };
  const Case cases[] = {
      {"AVX-512 processor", kZen4, KernelSet::kAvx512},
      {"AVX2 processor", kHaswell, KernelSet::kAvx2},
      {"nothing at all", {0, 0, 0, 0}, KernelSet::kPortable},
      {"SSE2 only", {1u << 0, 0, 0, 0}, KernelSet::kPortable},
      {"SSSE3, no OSXSAVE", {kSsse3 | kPopcnt | kAvx, kAvx2 | kBmi1 | kBmi2, 0, 0},
       KernelSet::kSsse3},
      {"a VM that masks AVX2", Without(kZen4, 0, kAvx2, 0, 0), KernelSet::kSsse3},
      {"a VM that masks AVX", Without(kZen4, kAvx, 0, 0, 0), KernelSet::kSsse3},
      {"a VM that masks BMI2", Without(kHaswell, 0, kBmi2, 0, 0), KernelSet::kSsse3},
      {"no BMI1", Without(kHaswell, 0, kBmi1, 0, 0), KernelSet::kSsse3},
      {"OSXSAVE off: XCR0 not to be trusted", Without(kZen4, kOsxsave, 0, 0, 0),
       KernelSet::kSsse3},
      {"OS saves no YMM state", Without(kZen4, 0, 0, 0, 0x04), KernelSet::kSsse3},
      {"OS saves YMM, not the opmasks", Without(kZen4, 0, 0, 0, 0x20), KernelSet::kAvx2},
      {"OS saves YMM, not ZMM 16-31", Without(kZen4, 0, 0, 0, 0x80), KernelSet::kAvx2},
      {"OS saves YMM, not upper ZMM 0-15", Without(kZen4, 0, 0, 0, 0x40), KernelSet::kAvx2},
      {"AVX-512 bits but no AVX2 bit", Without(kZen4, 0, kAvx2, 0, 0), KernelSet::kSsse3},
      {"no POPCNT", Without(kZen4, kPopcnt, 0, 0, 0), KernelSet::kSsse3},
      {"no AVX-512 F", Without(kZen4, 0, kAvx512f, 0, 0), KernelSet::kAvx2},
      {"no AVX-512 BW", Without(kZen4, 0, kAvx512bw, 0, 0), KernelSet::kAvx2},
      {"no AVX-512 VL", Without(kZen4, 0, kAvx512vl, 0, 0), KernelSet::kAvx2},
      {"no VBMI", Without(kZen4, 0, 0, kVbmi, 0), KernelSet::kAvx2},
      {"no VBMI2", Without(kZen4, 0, 0, kVbmi2, 0), KernelSet::kAvx2},
      {"no BITALG", Without(kZen4, 0, 0, kBitalg, 0), KernelSet::kAvx2},
      {"no SSSE3 though AVX2 claimed", Without(kHaswell, kSsse3, 0, 0, 0), KernelSet::kPortable},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the later rows run after a mismatch, each failure naming its
    // row.
    EXPECT_EQ(maki::BestKernelSetFor(c.features), c.want) << c.what;
  }
}

}  // namespace
