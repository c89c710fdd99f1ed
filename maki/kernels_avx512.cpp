// The decoder's inner loops for x86 processors with AVX-512 (F, BW, VL,
// VBMI, VBMI2, BITALG): byte expansion, 64 pixel pairs a step. Each function
// carries its instruction set in a target attribute, so the rest of the
// module keeps the build's baseline and these run only after
// maki/kernel_choice.cpp has asked the processor.
#include "maki/decode_kernels.h"

#if MKI_AVX_KERNELS

#include <immintrin.h>

#include <array>
#include <cstring>

#include "maki/kernels_x86_tables.h"

#define MKI_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,popcnt")))

namespace maki {
namespace {

// A zeroed register for an expansion to write into. VPEXPANDB and VPEXPANDW
// with zero masking still wait for the old value of their destination on
// some cores (Zen 4 and 5), so an expansion into a register the previous
// step's permute wrote chains every step to the one before. The zeroing
// idiom has no input, and the merge-masking expansion into it is the same
// as the zero-masking one. It is written in asm, which the compiler can
// neither see through nor merge (volatile: one per expansion), so that it
// cannot fold the pair back into the zero-masking form.
MKI_AVX512 inline __m512i FreshZero() {
  __m512i zero;
  __asm__ volatile("vpxord %0, %0, %0" : "=v"(zero));
  return zero;
}

// Mask bit i of a 64-pair step is flag bit 7 - i % 8 of flag byte i / 8.
constexpr std::array<uint8_t, 64> MakeFlagBitOrder() {
  std::array<uint8_t, 64> order = {};
  for (unsigned i = 0; i < 64; ++i) order[i] = static_cast<uint8_t>(i ^ 7);
  return order;
}
alignas(64) constexpr std::array<uint8_t, 64> kFlagBitOrder = MakeFlagBitOrder();

// A block row's patterns, expanded to one 4-byte group per column (first
// block's two bytes, then the second's), lie in three vectors: columns 0-15,
// 16-31 and 32-39. Byte c of `from_first_two[s]` picks byte s of column c
// (c < 32) from the first two; `from_third[s]` picks it for c = 32..39.
struct ColumnGathers {
  uint8_t from_first_two[4][64];
  uint8_t from_third[4][64];
};

constexpr ColumnGathers MakeColumnGathers() {
  ColumnGathers g = {};
  for (unsigned s = 0; s < 4; ++s) {
    for (unsigned c = 0; c < 64; ++c) {
      g.from_first_two[s][c] = c < 32 ? static_cast<uint8_t>(4 * c + s) : 0;
      g.from_third[s][c] = c >= 32 && c < 40 ? static_cast<uint8_t>(4 * (c - 32) + s) : 0;
    }
  }
  return g;
}
alignas(64) constexpr ColumnGathers kColumnGathers = MakeColumnGathers();

// A block row in one go: the 80 blocks' flags become word masks, the
// expansion lays each set block's pattern in its block's place (0 for the
// others), and byte gathers turn the 40 column groups into four rows.
//
// Masks are over 64-bit lanes (8 bits): a 64-bit byte mask would be put
// together from two 32-bit stores in a 32-bit build and read back whole,
// which stalls on store forwarding, as below.
MKI_AVX512 inline __m512i ColumnBytes(unsigned s, __m512i columns0, __m512i columns1,
                                      __m512i columns2) {
  constexpr __mmask8 kThirdColumns = 1u << 4;  // bytes 32-39: columns 32-39
  const __m512i first_two = _mm512_permutex2var_epi8(
      columns0, _mm512_load_si512(kColumnGathers.from_first_two[s]), columns1);
  // Indices below 64 take from the first table only: this is a one-table
  // gather, in the form whose header trips no false GCC warning.
  const __m512i third = _mm512_permutex2var_epi8(
      columns2, _mm512_load_si512(kColumnGathers.from_third[s]), columns2);
  return _mm512_mask_blend_epi64(kThirdColumns, first_two, third);
}

// Flag bytes are broadcast straight from memory and counted in 32-bit
// halves: a 64-bit word put together from two 32-bit stores (as a 32-bit
// build does) and read back as one would stall on store forwarding.
MKI_AVX512 inline __m256i Broadcast8Bytes(const uint8_t* bytes) {
  return _mm256_broadcastq_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
}

MKI_AVX512 inline unsigned SetBits32At(const uint8_t* bytes) {
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  return static_cast<unsigned>(__builtin_popcount(word));
}

MKI_AVX512 inline const uint8_t* ExpandBlockRowAvx512(const uint8_t* flag_a,
                                                      const uint8_t* patterns, uint8_t* plane) {
  uint16_t blocks_64_79;
  std::memcpy(&blocks_64_79, flag_a + 8, 2);
  const __m256i order_low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFlagBitOrder.data()));
  const __m256i order_high =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(kFlagBitOrder.data() + 32));
  const __m256i first = Broadcast8Bytes(flag_a);
  // Only the low 32 bits of each lane are looked at for these.
  const __m256i last = _mm256_set1_epi32(blocks_64_79);
  const unsigned low = SetBits32At(flag_a);
  const unsigned high = SetBits32At(flag_a + 4);

  const __m512i columns0 =
      _mm512_mask_expandloadu_epi16(
          FreshZero(), _mm256_bitshuffle_epi64_mask(first, order_low), patterns);
  patterns += 2 * low;
  const __m512i columns1 =
      _mm512_mask_expandloadu_epi16(
          FreshZero(), _mm256_bitshuffle_epi64_mask(first, order_high), patterns);
  patterns += 2 * high;
  const __m512i columns2 =
      _mm512_mask_expandloadu_epi16(
          FreshZero(), _mm256_bitshuffle_epi64_mask(last, order_low), patterns);
  patterns += 2 * __builtin_popcount(blocks_64_79);

  const __m512i b0 = ColumnBytes(0, columns0, columns1, columns2);
  const __m512i b1 = ColumnBytes(1, columns0, columns1, columns2);
  const __m512i e0 = ColumnBytes(2, columns0, columns1, columns2);
  const __m512i e1 = ColumnBytes(3, columns0, columns1, columns2);
  // High nibble from the first block, low from the second: (c ? a : b).
  constexpr int kHighFromFirst = 0xE4;
  const __m512i high_nibbles = _mm512_set1_epi8(static_cast<char>(0xF0));
  const __m512i row0 =
      _mm512_ternarylogic_epi32(b0, _mm512_srli_epi16(e0, 4), high_nibbles, kHighFromFirst);
  const __m512i row1 =
      _mm512_ternarylogic_epi32(_mm512_slli_epi16(b0, 4), e0, high_nibbles, kHighFromFirst);
  const __m512i row2 =
      _mm512_ternarylogic_epi32(b1, _mm512_srli_epi16(e1, 4), high_nibbles, kHighFromFirst);
  const __m512i row3 =
      _mm512_ternarylogic_epi32(_mm512_slli_epi16(b1, 4), e1, high_nibbles, kHighFromFirst);
  // Each row's 64-byte store runs 24 bytes into the next row, which the next
  // store then writes; the last row stops at its 40th byte (fifth lane).
  _mm512_storeu_si512(plane, row0);
  _mm512_storeu_si512(plane + 40, row1);
  _mm512_storeu_si512(plane + 80, row2);
  _mm512_mask_storeu_epi64(plane + 120, 0x1F, row3);
  return patterns;
}

MKI_AVX512 MKI_REALIGN const uint8_t* ExpandBlockRowsAvx512(const uint8_t* flag_a,
                                                            const uint8_t* patterns,
                                                            uint8_t* plane, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    patterns = ExpandBlockRowAvx512(flag_a + 10 * i, patterns, plane + 160 * i);
  }
  return patterns;
}

// Sixty-four pair bytes as their 128 colour indexes, left pixel first: the
// unpacks interleave within each 128-bit lane, the lane permutes put the
// lanes in order. XORed with the final indexes at `above` when asked, and
// stored.
template <bool kXorAbove>
MKI_AVX512 inline void StoreIndexes(uint8_t* to, __m512i pairs, const uint8_t* above) {
  const __m512i low_nibbles = _mm512_set1_epi8(0x0F);
  const __m512i left = _mm512_and_si512(_mm512_srli_epi16(pairs, 4), low_nibbles);
  const __m512i right = _mm512_and_si512(pairs, low_nibbles);
  const __m512i low = _mm512_unpacklo_epi8(left, right);   // pairs 0-7, 16-23, 32-39, 48-55
  const __m512i high = _mm512_unpackhi_epi8(left, right);  // pairs 8-15, 24-31, 40-47, 56-63
  __m512i first =
      _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high);
  __m512i second =
      _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high);
  if (kXorAbove) {
    first = _mm512_xor_si512(first, _mm512_loadu_si512(above));
    second = _mm512_xor_si512(second, _mm512_loadu_si512(above + 64));
  }
  _mm512_storeu_si512(to, first);
  _mm512_storeu_si512(to + 64, second);
}

// Sixty-four pairs per step: the eight flag bytes become a byte mask in pair
// order, and the expansion spreads that many stream bytes over the set
// pairs, zeroing the rest. Only the bytes taken are loaded. The pairs are
// stored as they are, or as their indexes (kIndexes).
template <bool kXorAbove, bool kIndexes>
MKI_AVX512 inline const uint8_t* PixelRowAvx512Body(const uint8_t* flags, const uint8_t* stream,
                                                    uint8_t* row, const uint8_t* above) {
  const __m512i bit_order = _mm512_load_si512(kFlagBitOrder.data());
  for (unsigned step = 0; step < 5; ++step) {
    const uint8_t* step_flags = flags + 8 * step;
    // The zero-masking form with every lane kept: the plain one trips a
    // false "uninitialized" warning in GCC 12's header.
    const __m512i flag_word = _mm512_maskz_broadcastq_epi64(
        0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(step_flags)));
    const __mmask64 taken = _mm512_bitshuffle_epi64_mask(flag_word, bit_order);
    __m512i pairs = _mm512_mask_expandloadu_epi8(FreshZero(), taken, stream);
    stream += SetBits32At(step_flags) + SetBits32At(step_flags + 4);
    if (kIndexes) {
      StoreIndexes<kXorAbove>(row + 128 * step, pairs, kXorAbove ? above + 128 * step : nullptr);
      continue;
    }
    if (kXorAbove) pairs = _mm512_xor_si512(pairs, _mm512_loadu_si512(above + 64 * step));
    _mm512_storeu_si512(row + 64 * step, pairs);
  }
  return stream;
}

template <bool kIndexes>
MKI_AVX512 MKI_REALIGN const uint8_t* RowsAvx512(const uint8_t* flags, const uint8_t* stream,
                                                 uint8_t* row, ptrdiff_t next_row,
                                                 unsigned count, unsigned unxored,
                                                 ptrdiff_t above) {
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* target = row + next_row * static_cast<ptrdiff_t>(i);
    stream = i < unxored
                 ? PixelRowAvx512Body<false, kIndexes>(flags + 40 * i, stream, target, nullptr)
                 : PixelRowAvx512Body<true, kIndexes>(flags + 40 * i, stream, target,
                                                      target + above);
  }
  return stream;
}

MKI_AVX512 MKI_REALIGN size_t CountSetBitsAvx512(const uint8_t* bytes, size_t count) {
  __m512i sums = _mm512_setzero_si512();
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    const __m512i bits = _mm512_popcnt_epi8(_mm512_loadu_si512(bytes + i));
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(bits, _mm512_setzero_si512()));
  }
  if (i < count) {  // masked off bytes are not read
    const __mmask64 rest = (~0ull) >> (64 - (count - i));
    const __m512i bits = _mm512_popcnt_epi8(_mm512_maskz_loadu_epi8(rest, bytes + i));
    sums = _mm512_add_epi64(sums, _mm512_sad_epu8(bits, _mm512_setzero_si512()));
  }
  alignas(64) uint64_t lanes[8];
  _mm512_store_si512(lanes, sums);
  uint64_t total = 0;
  for (uint64_t lane : lanes) total += lane;
  return static_cast<size_t>(total);
}

}  // namespace

const DecodeKernels kAvx512Kernels = {ExpandBlockRowsAvx512, RowsAvx512<false>, RowsAvx512<true>,
                                      CountSetBitsAvx512, WriteThreeChannelRowAvx2,
                                      WriteFourChannelRowAvx2};

}  // namespace maki

#endif  // MKI_AVX_KERNELS
