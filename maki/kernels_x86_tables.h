// Helpers the x86 kernel sets and row writers share: the byte-shuffle
// tables (maki/kernel_shuffle_tables.h), the unpacking of pair bytes into
// colour indexes, and the colour row writers the sets' kernels name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maki/decode_kernels.h"
#include "maki/kernel_shuffle_tables.h"

#if MKI_SSSE3_KERNELS

#include <tmmintrin.h>

// A 32-bit host may call in with the stack aligned to 4 bytes only; vector
// spills need it realigned on the way in.
#if defined(__i386__)
#define MKI_REALIGN __attribute__((force_align_arg_pointer))
#else
#define MKI_REALIGN
#endif

// The SSSE3 functions' target: in a WebAssembly SIMD build the whole build
// has SIMD.
#if defined(__EMSCRIPTEN__)
#define MKI_SSSE3
#else
#define MKI_SSSE3 __attribute__((target("ssse3")))
#endif

namespace maki {

// The colour row writers (maki/row_output_x86.cpp), for the sets' kernels.
void WriteThreeChannelRowSsse3(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
void WriteFourChannelRowSsse3(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
#if MKI_AVX_KERNELS
void WriteThreeChannelRowAvx2(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
void WriteFourChannelRowAvx2(const uint8_t (*channels)[16], const uint8_t* packed, uint8_t* out);
#endif

namespace x86 {

using namespace shuffle_tables;

// Sixteen pair bytes as their 32 colour indexes, left pixel first: pixels 0
// to 15 in `first`, 16 to 31 in `second`.
MKI_SSSE3 inline void UnpackNibbles(__m128i pairs, __m128i* first, __m128i* second) {
  const __m128i low_nibbles = _mm_set1_epi8(0x0F);
  const __m128i left = _mm_and_si128(_mm_srli_epi16(pairs, 4), low_nibbles);
  const __m128i right = _mm_and_si128(pairs, low_nibbles);
  *first = _mm_unpacklo_epi8(left, right);
  *second = _mm_unpackhi_epi8(left, right);
}

}  // namespace x86
}  // namespace maki

#endif  // MKI_SSSE3_KERNELS
