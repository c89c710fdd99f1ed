// The decoder's inner loops, in one version per instruction set. Every
// version gives the same bytes as the straightforward reading of the layout
// (tests/common/reference_decoder.cpp); they differ only in how many pixel
// pairs or blocks one step handles.
//
//   portable  plain C++, one flag byte (8 pixel pairs) per step; any processor
//   ssse3     two flag bytes (16 pairs) per step through a byte shuffle
//   avx2      four flag bytes (32 pairs) per step, the same shuffle in both
//             halves of 256-bit registers (AVX, AVX2, BMI1, BMI2 and POPCNT,
//             with the OS saving the YMM state)
//   avx512    eight flag bytes (64 pairs) per step through a byte expansion
//             (AVX-512 F, BW, VL, VBMI, VBMI2 and BITALG, POPCNT, and the
//             AVX2 row writers' features, with the OS saving the ZMM and
//             opmask state)
//   neon      arm64's Advanced SIMD, which every arm64 processor has: the
//             SSSE3 set's table lookups, 16 pairs per step
//
// The processor is asked once which versions it runs; maki_decode then uses
// the best of them unless a test or benchmark has chosen another. On x86
// each set needs everything the sets below it need, so a set runs when the
// best one is that set or above it; on arm64 the NEON set and the portable
// one run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace maki {

// Where the vector sets are built: all of them for x86 processors; in a
// WebAssembly build with SIMD (-msimd128 -mssse3) the SSSE3 set and row
// writers, through emscripten's SSE headers, which map each intrinsic onto
// wasm SIMD. The AVX2 and AVX-512 ones are x86 only.
#if defined(__i386__) || defined(__x86_64__)
#define MKI_SSSE3_KERNELS 1
#define MKI_AVX_KERNELS 1
#elif defined(__EMSCRIPTEN__) && defined(__wasm_simd128__) && defined(__SSSE3__)
#define MKI_SSSE3_KERNELS 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#define MKI_NEON_KERNELS 1
#endif

enum class KernelSet : int32_t { kPortable = 0, kSsse3 = 1, kAvx2 = 2, kAvx512 = 3, kNeon = 4 };

// Every set, lowest first: what tests and benchmarks walk through.
constexpr KernelSet kAllKernelSets[] = {KernelSet::kPortable, KernelSet::kNeon,
                                        KernelSet::kSsse3, KernelSet::kAvx2, KernelSet::kAvx512};

// What the processor and the OS answer about the features the sets use:
// CPUID leaf 1 ECX, leaf 7 subleaf 0 EBX and ECX (0 when the processor has
// no leaf 7), and XCR0 (0 when the OS has not enabled XGETBV).
struct ProcessorFeatures {
  uint32_t leaf1_ecx;
  uint32_t leaf7_ebx;
  uint32_t leaf7_ecx;
  uint64_t xcr0;
};

// The best set those answers allow. A pure function, so that tests can
// hold it to processors and virtual machines this one is not.
KernelSet BestKernelSetFor(const ProcessorFeatures& features);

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
  // Fills `count` pixel rows, the first at `row` and each next one
  // `next_row` bytes on (negative for rows held bottom-up), with their
  // flag_plane rows of 40 bytes one after the other from `flags`: a
  // pixel_stream byte from `stream` for each set flag, 0 for each clear one.
  // The first `unxored` rows stay so; each later one is XORed with the final
  // row `above` bytes from it (the row d above it in the picture). All 320
  // bytes of each row are written. Returns the cursor past the last byte
  // taken.
  const uint8_t* (*pixel_rows)(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                               ptrdiff_t next_row, unsigned count, unsigned unxored,
                               ptrdiff_t above);
  // As pixel_rows, but each row as its 640 colour indexes, one a byte and
  // the left pixel of a pair first: 640 bytes written, and the XOR taken
  // with the final indexes `above` bytes from the row. Unpacking the nibbles
  // and the XOR commute, so the rows equal pixel_rows' rows unpacked.
  const uint8_t* (*index_rows)(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                               ptrdiff_t next_row, unsigned count, unsigned unxored,
                               ptrdiff_t above);
  // The number of set bits in `count` bytes; reads none past them.
  size_t (*count_set_bits)(const uint8_t* bytes, size_t count);
  // Colour rows (maki/row_output.h): the 640 pixels of the 320 pair bytes
  // at `packed` written at `out`, each as its colour's first three channel
  // bytes from `channels` (16 colours per channel, in output order), and
  // 255 after them from the four-channel writer. Null in the portable set,
  // whose rows go through lookup tables of pair bytes instead; the AVX-512
  // set has the AVX2 writers.
  void (*three_channel_row)(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
  void (*four_channel_row)(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
};

constexpr const char* KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::kPortable: return "portable";
    case KernelSet::kSsse3: return "ssse3";
    case KernelSet::kAvx2: return "avx2";
    case KernelSet::kAvx512: return "avx512";
    case KernelSet::kNeon: return "neon";
  }
  return "unknown";
}

// Whether this processor (and its OS) runs the set.
bool KernelSetRuns(KernelSet set);

// The kernels of a set this processor runs.
const DecodeKernels& KernelsOf(KernelSet set);

// The set maki_decode uses: the best one that runs, unless chosen.
KernelSet ActiveKernelSet();

// For tests and benchmarks: makes maki_decode use `set` from now on. False,
// and nothing changes, when the processor does not run it.
bool ChooseKernelSet(KernelSet set);

// The versions themselves, for KernelsOf.
extern const DecodeKernels kPortableKernels;
#if MKI_SSSE3_KERNELS
extern const DecodeKernels kSsse3Kernels;
#endif
#if MKI_AVX_KERNELS
extern const DecodeKernels kAvx2Kernels;
extern const DecodeKernels kAvx512Kernels;
#endif
#if MKI_NEON_KERNELS
extern const DecodeKernels kNeonKernels;
#endif

}  // namespace maki
