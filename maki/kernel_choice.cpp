// Which version of the decoder's inner loops this processor runs: asked of
// CPUID once per process (under a hypervisor each CPUID is a trip out of the
// guest, far too slow to repeat per picture), and the answer kept.
#include <atomic>

#include "maki/decode_kernels.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace maki {
namespace {

#if defined(__i386__) || defined(__x86_64__)

// Extended control register 0: which register states the OS saves.
uint64_t SavedRegisterStates() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

KernelSet DetectBestKernelSet() {
  unsigned eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return KernelSet::kPortable;
  const bool ssse3 = ecx & (1u << 9);
  const bool popcnt = ecx & (1u << 23);
  const bool osxsave = ecx & (1u << 27);
  if (!ssse3) return KernelSet::kPortable;

  // SSE, AVX, opmask and both halves of the upper ZMM state.
  constexpr uint64_t kZmmStates = 0xE6;
  if (popcnt && osxsave && (SavedRegisterStates() & kZmmStates) == kZmmStates &&
      __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) {
    const bool avx512f = ebx & (1u << 16);
    const bool avx512bw = ebx & (1u << 30);
    const bool avx512vl = ebx & (1u << 31);
    const bool vbmi = ecx & (1u << 1);
    const bool vbmi2 = ecx & (1u << 6);
    const bool bitalg = ecx & (1u << 12);
    if (avx512f && avx512bw && avx512vl && vbmi && vbmi2 && bitalg) return KernelSet::kAvx512;
  }
  return KernelSet::kSsse3;
}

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

const char* KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kPortable: return "portable";
    case KernelSet::kSsse3: return "ssse3";
    case KernelSet::kAvx512: return "avx512";
  }
  return "unknown";
}

bool KernelSetRuns(KernelSet set) {
  return static_cast<int32_t>(set) >= 0 &&
         static_cast<int32_t>(set) <= static_cast<int32_t>(BestKernelSet());
}

const DecodeKernels& KernelsOf(KernelSet set) {
  switch (set) {
#if MKI_AVX512_KERNELS
    case KernelSet::kAvx512: return kAvx512Kernels;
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
