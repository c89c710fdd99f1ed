// The decoder's inner loops, in one version per instruction set. Every
// version gives the same bytes as the straightforward reading of the layout
// (tests/common/reference_decoder.cpp); they differ only in how many pixel
// pairs or blocks one step handles.
//
//   portable  plain C++, one flag byte (8 pixel pairs) per step; any processor
//   ssse3     two flag bytes (16 pairs) per step through a byte shuffle
//   avx512    eight flag bytes (64 pairs) per step through a byte expansion
//             (AVX-512 F, BW, VL, VBMI, VBMI2 and BITALG, with the OS saving
//             their state)
//
// The processor is asked once which versions it runs; Maki::Decode then uses
// the best of them unless a test or benchmark has chosen another.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maki {

// The x86 sets are built for x86 processors; a WebAssembly build with SIMD
// (-msimd128 -mssse3) builds the SSSE3 set through emscripten's SSE headers,
// which map each intrinsic onto wasm SIMD.
#if defined(__i386__) || defined(__x86_64__)
#define MKI_SSSE3_KERNELS 1
#define MKI_AVX512_KERNELS 1
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSSE3__)
#define MKI_SSSE3_KERNELS 1
#endif

enum class KernelSet : int32_t { kPortable = 0, kSsse3 = 1, kAvx512 = 2 };

// A kernel may read this many bytes past the last input byte it takes: the
// caller keeps that much readable (maki/stream_window.h).
constexpr size_t kKernelOverread = 64;

// Rows (or block rows) one kernel call handles at most: the rows between two
// progress reports.
constexpr unsigned kRowsPerCall = 8;

struct DecodeKernels {
  // Expands `count` block rows: ten flag_a bytes each from `flag_a` and the
  // patterns from `patterns` give four flag_plane rows of 40 bytes each from
  // `plane` on, every byte of them written. Returns the cursor past the last
  // pattern taken.
  const uint8_t* (*expand_block_rows)(const uint8_t* flag_a, const uint8_t* patterns,
                                      uint8_t* plane, unsigned count);
  // Fills `count` pixel rows, the first at `row` and each next one 320 bytes
  // lower (the block holds rows bottom-up), with their flag_plane rows of 40
  // bytes one after the other from `flags`: a pixel_stream byte from
  // `stream` for each set flag, 0 for each clear one. The first `unxored`
  // rows stay so; each later one is XORed with the final row `above` bytes
  // higher in the block. All 320 bytes of each row are written. Returns the
  // cursor past the last byte taken.
  const uint8_t* (*pixel_rows)(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                               unsigned count, unsigned unxored, size_t above);
  // The number of set bits in `count` bytes; reads none past them.
  size_t (*count_set_bits)(const uint8_t* bytes, size_t count);
};

const char* KernelSetName(KernelSet set);

// Whether this processor (and its OS) runs the set.
bool KernelSetRuns(KernelSet set);

// The kernels of a set this processor runs.
const DecodeKernels& KernelsOf(KernelSet set);

// The set Maki::Decode uses: the best one that runs, unless chosen.
KernelSet ActiveKernelSet();

// For tests and benchmarks: makes Decode use `set` from now on. False, and
// nothing changes, when the processor does not run it.
bool ChooseKernelSet(KernelSet set);

// The versions themselves, for KernelsOf.
extern const DecodeKernels kPortableKernels;
#if MKI_SSSE3_KERNELS
extern const DecodeKernels kSsse3Kernels;
#endif
#if MKI_AVX512_KERNELS
extern const DecodeKernels kAvx512Kernels;
#endif

}  // namespace maki
