// An extra export for the benchmark and test builds of the module only
// (-DMKI_MODULE_BENCH_ENTRY=ON, off by default): lets the Windows benchmark
// host run each kernel set the processor has. A released module carries no
// such entry and reads no outside setting: it always decodes with the best
// set the processor runs.
#include "maki/decode_kernels.h"
#include "platform/win32.h"

// Makes decodes use `set` (a maki::KernelSet value: 0 portable, 1 SSSE3, 2 AVX2,
// 3 AVX-512) and returns it,
// or returns -1 and changes nothing when the processor does not run it.
// -1 only asks which set decodes use now.
extern "C" __declspec(dllexport) int MkiBenchKernelSet(int set) {
  if (set >= 0 && !maki::ChooseKernelSet(static_cast<maki::KernelSet>(set))) return -1;
  return static_cast<int>(maki::ActiveKernelSet());
}
