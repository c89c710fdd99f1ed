// The decoder's inner loops for x86 processors with SSSE3: byte shuffles,
// sixteen pixel pairs a step. The functions carry the instruction set in a
// target attribute, so the rest of the module keeps the build's baseline and
// these run only after maki/kernel_choice.cpp has asked the processor. A
// WebAssembly SIMD build compiles them through emscripten's SSE headers, with
// SIMD in the whole build.
//
// Written for eight vector and seven general registers, as a 32-bit build
// has: one live mask in the flag expansion, and a pixel loop unrolled so
// that no step counter or offset needs a register of its own.
#include "maki/decode_kernels.h"

#if MKI_SSSE3_KERNELS

#include <tmmintrin.h>

#include "maki/kernels_x86_tables.h"

namespace maki {
namespace {

using x86::kTables;

MKI_SSSE3 inline __m128i Load16(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

MKI_SSSE3 inline void Store16(uint8_t* to, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}

MKI_SSSE3 inline void Store8(uint8_t* to, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
}

// Low eight bytes from `low`, high eight from `high`.
MKI_SSSE3 inline __m128i Halves(__m128i low, __m128i high) {
  return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(high), _mm_castsi128_pd(low)));
}

// Four columns of flag_plane from one flag_a byte, rows in the group order
// of x86::GroupSlot. Advances `patterns` past the patterns taken.
MKI_SSSE3 inline __m128i ExpandFourColumns(unsigned flags, const uint8_t*& patterns,
                                           __m128i high_nibbles) {
  const __m128i stored = Load16(patterns);
  patterns += 2 * kTables.set_bits[flags];
  const __m128i first = _mm_shuffle_epi8(stored, Load16(kTables.first[flags]));
  const __m128i second = _mm_shuffle_epi8(stored, Load16(kTables.second[flags]));
  // The first block gives the high nibble: its own for the even rows (low
  // half), its low one moved up for the odd rows; the second block gives
  // the low nibble the other way round. The 16-bit shifts carry bits across
  // bytes only into the nibble the mask then drops.
  const __m128i high = Halves(first, _mm_slli_epi16(first, 4));
  const __m128i low = Halves(_mm_srli_epi16(second, 4), second);
  return _mm_or_si128(_mm_and_si128(high, high_nibbles), _mm_andnot_si128(high_nibbles, low));
}

MKI_SSSE3 inline void StoreHigh8(uint8_t* to, __m128i bytes) {
  _mm_storeh_pd(reinterpret_cast<double*>(to), _mm_castsi128_pd(bytes));
}

// Eight columns from two flag_a bytes: their groups turned from
// column-major to row-major, each row's eight bytes stored at once, so that
// no more than two groups are ever live.
MKI_SSSE3 inline void ExpandEightColumns(const uint8_t* flag_a, const uint8_t*& patterns,
                                         uint8_t* plane, __m128i high_nibbles) {
  const __m128i g0 = ExpandFourColumns(flag_a[0], patterns, high_nibbles);
  const __m128i g1 = ExpandFourColumns(flag_a[1], patterns, high_nibbles);
  const __m128i rows02 = _mm_unpacklo_epi32(g0, g1);
  const __m128i rows13 = _mm_unpackhi_epi32(g0, g1);
  Store8(plane, rows02);
  StoreHigh8(plane + 80, rows02);
  Store8(plane + 40, rows13);
  StoreHigh8(plane + 120, rows13);
}

MKI_SSSE3 inline const uint8_t* ExpandBlockRowSsse3(const uint8_t* flag_a,
                                                    const uint8_t* patterns, uint8_t* plane) {
  const __m128i high_nibbles = _mm_set1_epi8(static_cast<char>(0xF0));
  for (unsigned pair = 0; pair < 5; ++pair) {
    ExpandEightColumns(flag_a + 2 * pair, patterns, plane + 8 * pair, high_nibbles);
  }
  return patterns;
}

MKI_SSSE3 MKI_REALIGN const uint8_t* ExpandBlockRowsSsse3(const uint8_t* flag_a,
                                                          const uint8_t* patterns,
                                                          uint8_t* plane, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    patterns = ExpandBlockRowSsse3(flag_a + 10 * i, patterns, plane + 160 * i);
  }
  return patterns;
}

// Sixteen pair bytes as their 32 colour indexes, left pixel first, XORed
// with the final indexes at `above` when asked and stored.
template <bool kXorAbove>
MKI_SSSE3 inline void StoreIndexes(uint8_t* to, __m128i pairs, const uint8_t* above) {
  __m128i first, second;
  x86::UnpackNibbles(pairs, &first, &second);
  if (kXorAbove) {
    first = _mm_xor_si128(first, Load16(above));
    second = _mm_xor_si128(second, Load16(above + 16));
  }
  Store16(to, first);
  Store16(to + 16, second);
}

// Sixteen pairs per step: the shuffle for the first flag byte in the low
// half, the second's, moved on past the bytes the first takes, in the high.
// Zero lanes (0x80) stay at or above 0x80 when moved on, so stay 0. The
// pairs are stored as they are, or as their indexes (kIndexes).
template <bool kXorAbove, bool kIndexes>
MKI_SSSE3 inline const uint8_t* PixelRowSsse3Body(const uint8_t* flags, const uint8_t* stream,
                                                  uint8_t* row, const uint8_t* above) {
#pragma GCC unroll 20
  for (unsigned step = 0; step < 20; ++step) {
    const size_t f0 = flags[2 * step], f1 = flags[2 * step + 1];
    const __m128i order = _mm_add_epi8(Load16(kTables.pair_order[f0].as_first),
                                       Load16(kTables.pair_order[f1].as_second));
    __m128i pairs = _mm_shuffle_epi8(Load16(stream), order);
    stream += kTables.set_bits[f0] + kTables.set_bits[f1];
    if (kIndexes) {
      StoreIndexes<kXorAbove>(row + 32 * step, pairs, kXorAbove ? above + 32 * step : nullptr);
      continue;
    }
    if (kXorAbove) pairs = _mm_xor_si128(pairs, Load16(above + 16 * step));
    Store16(row + 16 * step, pairs);
  }
  return stream;
}

template <bool kIndexes>
MKI_SSSE3 MKI_REALIGN const uint8_t* RowsSsse3(const uint8_t* flags, const uint8_t* stream,
                                               uint8_t* row, ptrdiff_t next_row, unsigned count,
                                               unsigned unxored, ptrdiff_t above) {
  // Two loops, so that each keeps its own unrolled body.
  const unsigned plain = unxored < count ? unxored : count;
  for (unsigned i = 0; i < plain; ++i) {
    stream = PixelRowSsse3Body<false, kIndexes>(
        flags + 40 * i, stream, row + next_row * static_cast<ptrdiff_t>(i), nullptr);
  }
  for (unsigned i = plain; i < count; ++i) {
    uint8_t* target = row + next_row * static_cast<ptrdiff_t>(i);
    stream = PixelRowSsse3Body<true, kIndexes>(flags + 40 * i, stream, target, target + above);
  }
  return stream;
}

// Nibble table lookups, summed per 8 bytes.
MKI_SSSE3 MKI_REALIGN size_t CountSetBitsSsse3(const uint8_t* bytes, size_t count) {
  const __m128i nibble_bits = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m128i low_mask = _mm_set1_epi8(0x0F);
  __m128i sums = _mm_setzero_si128();
  size_t i = 0;
  // Byte lanes gather up to 8 bits a vector, so 31 vectors fit in them
  // before they are summed wide.
  while (i + 16 <= count) {
    __m128i bits = _mm_setzero_si128();
    for (unsigned n = 0; n < 31 && i + 16 <= count; ++n, i += 16) {
      const __m128i v = Load16(bytes + i);
      bits = _mm_add_epi8(
          bits, _mm_add_epi8(
                    _mm_shuffle_epi8(nibble_bits, _mm_and_si128(v, low_mask)),
                    _mm_shuffle_epi8(nibble_bits, _mm_and_si128(_mm_srli_epi16(v, 4), low_mask))));
    }
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bits, _mm_setzero_si128()));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  size_t total = static_cast<size_t>(lanes[0] + lanes[1]);
  for (; i < count; ++i) total += kTables.set_bits[bytes[i]];
  return total;
}

}  // namespace

const DecodeKernels kSsse3Kernels = {ExpandBlockRowsSsse3, RowsSsse3<false>, RowsSsse3<true>,
                                     CountSetBitsSsse3, WriteThreeChannelRowSsse3,
                                     WriteFourChannelRowSsse3};

}  // namespace maki

#endif  // MKI_SSSE3_KERNELS
