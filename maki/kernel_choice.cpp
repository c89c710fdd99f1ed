// Which version of the decoder's inner loops this processor runs: asked of
// CPUID once per process (under a hypervisor each CPUID is a trip out of the
// guest, far too slow to repeat per picture), and the answer kept.
#include <atomic>

#include "maki/decode_kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace maki {

KernelSet BestKernelSetFor(const ProcessorFeatures& f) {
  auto all = [](uint64_t word, uint64_t bits) { return (word & bits) == bits; };
  // Leaf 1 ECX: SSSE3, POPCNT (which the AVX2 and AVX-512 kernels count
  // with), OSXSAVE (XGETBV answers), AVX.
  constexpr uint32_t kSsse3 = 1u << 9, kPopcnt = 1u << 23, kOsxsave = 1u << 27,
                     kAvx = 1u << 28;
  // XCR0: the OS saves SSE and the upper YMM halves; then opmask and both
  // parts of the upper ZMM state.
  constexpr uint64_t kYmmStates = 0x06, kZmmStates = 0xE6;
  // Leaf 7 EBX: AVX2 with BMI1 and BMI2 (the AVX2 kernels' shifts), AVX-512
  // F, BW, VL; ECX: VBMI, VBMI2, BITALG.
  constexpr uint32_t kAvx2 = (1u << 5) | (1u << 3) | (1u << 8);
  constexpr uint32_t kAvx512Ebx = (1u << 16) | (1u << 30) | (1u << 31);
  constexpr uint32_t kAvx512Ecx = (1u << 1) | (1u << 6) | (1u << 12);

  if (!all(f.leaf1_ecx, kSsse3)) return KernelSet::kPortable;
  // Without OSXSAVE the XCR0 word means nothing: the wider registers may
  // not be saved across a task switch.
  const uint64_t saved = all(f.leaf1_ecx, kOsxsave) ? f.xcr0 : 0;
  if (!all(f.leaf1_ecx, kAvx | kPopcnt) || !all(f.leaf7_ebx, kAvx2) ||
      !all(saved, kYmmStates)) {
    return KernelSet::kSsse3;
  }
  if (!all(f.leaf7_ebx, kAvx512Ebx) ||
      !all(f.leaf7_ecx, kAvx512Ecx) || !all(saved, kZmmStates)) {
    return KernelSet::kAvx2;
  }
  return KernelSet::kAvx512;
}

namespace {

#if defined(__i386__) || defined(__x86_64__)

// Extended control register 0: which register states the OS saves. Only
// asked when CPUID says the OS has enabled the instruction.
uint64_t SavedRegisterStates() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

KernelSet DetectBestKernelSet() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return KernelSet::kPortable;
  ProcessorFeatures features = {ecx, 0, 0, 0};
  if (ecx & (1u << 27)) features.xcr0 = SavedRegisterStates();
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    features.leaf7_ebx = ebx;
    features.leaf7_ecx = ecx;
  }
  return BestKernelSetFor(features);
}

#elif MKI_NEON_KERNELS

// Advanced SIMD is part of the arm64 architecture: nothing to ask.
KernelSet DetectBestKernelSet() { return KernelSet::kNeon; }

#elif MKI_SSSE3_KERNELS

// A WebAssembly module with SIMD instructions loads only where they run.
KernelSet DetectBestKernelSet() { return KernelSet::kSsse3; }

#else

KernelSet DetectBestKernelSet() { return KernelSet::kPortable; }

#endif

// The answer is kept in an atomic rather than a function-local static: a
// static's thread-safe guard would link the threads runtime into the module,
// and that runtime keeps a TLS slot for every load of it. Two threads asking
// at once both detect, and store the same answer.
std::atomic<int32_t> best_set{-1};

KernelSet BestKernelSet() {
  int32_t best = best_set.load(std::memory_order_relaxed);
  if (best < 0) {
    best = static_cast<int32_t>(DetectBestKernelSet());
    best_set.store(best, std::memory_order_relaxed);
  }
  return static_cast<KernelSet>(best);
}

// -1 until a set is chosen; the best set is then used.
std::atomic<int32_t> chosen_set{-1};

}  // namespace

bool KernelSetRuns(KernelSet set) {
  const KernelSet best = BestKernelSet();
  if (set == KernelSet::kPortable) return true;
  // The NEON set stands beside the x86 sets, not above them.
  if (set == KernelSet::kNeon || best == KernelSet::kNeon) return set == best;
  return static_cast<int32_t>(set) > 0 &&
         static_cast<int32_t>(set) <= static_cast<int32_t>(best);
}

const DecodeKernels& KernelsOf(KernelSet set) {
  switch (set) {
#if MKI_NEON_KERNELS
    case KernelSet::kNeon: return kNeonKernels;
#endif
#if MKI_AVX_KERNELS
    case KernelSet::kAvx512: return kAvx512Kernels;
    case KernelSet::kAvx2: return kAvx2Kernels;
#endif
#if MKI_SSSE3_KERNELS
    case KernelSet::kSsse3: return kSsse3Kernels;
#endif
    default: return kPortableKernels;
  }
}

KernelSet ActiveKernelSet() {
  const int32_t chosen = chosen_set.load(std::memory_order_relaxed);
  return chosen < 0 ? BestKernelSet() : static_cast<KernelSet>(chosen);
}

bool ChooseKernelSet(KernelSet set) {
  if (!KernelSetRuns(set)) return false;
  chosen_set.store(static_cast<int32_t>(set), std::memory_order_relaxed);
  return true;
}

}  // namespace maki
