// The decoder's inner loops for x86 processors with SSSE3 or AVX-512. Each
// function carries its instruction set in a target attribute, so the rest of
// the module keeps the build's baseline and these run only after
// maki/kernel_choice.cpp has asked the processor.
#include "maki/decode_kernels.h"

#if MKI_SSSE3_KERNELS

#include <immintrin.h>

#include <array>
#include <cstring>

// A 32-bit host may call in with the stack aligned to 4 bytes only; vector
// spills need it realigned on the way in.
#if defined(__i386__)
#define MKI_REALIGN __attribute__((force_align_arg_pointer))
#else
#define MKI_REALIGN
#endif
#if defined(__EMSCRIPTEN__)
#define MKI_SSSE3  // the whole build has SIMD
#else
#define MKI_SSSE3 __attribute__((target("ssse3")))
#endif
#define MKI_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx512bitalg,popcnt")))

namespace maki {
namespace {

// --- Tables -----------------------------------------------------------------

constexpr unsigned SetBitsOf(unsigned byte) {
  unsigned bits = 0;
  for (; byte != 0; byte &= byte - 1) ++bits;
  return bits;
}

// Set bits of `flags` that come before bit 7 - k, most significant first.
constexpr unsigned SetBitsBefore(unsigned flags, unsigned k) {
  return SetBitsOf(flags & (0xFF00u >> k) & 0xFF);
}

constexpr uint8_t kZeroLane = 0x80;  // a shuffle index that gives 0

struct ShuffleTables {
  uint8_t set_bits[256];
  // Pixel pass: byte k of entry f takes the stream byte of pair k, or 0.
  uint8_t pairs[256][8];
  // A step's first flag byte f: pairs[f] in the low half and, in the high,
  // its set bits, by which the second byte's entries sit further on.
  uint8_t first_half[256][16];
  // Flag expansion, for the four columns (eight blocks) of flag_a byte f:
  // byte 4k + j of `first` takes the byte of column j's first block pattern
  // that feeds flag_plane row k of the block row, `second` that of its second.
  uint8_t first[256][16];
  uint8_t second[256][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t = {};
  for (unsigned f = 0; f < 256; ++f) {
    t.set_bits[f] = static_cast<uint8_t>(SetBitsOf(f));
    for (unsigned k = 0; k < 8; ++k) {
      t.pairs[f][k] = ((f >> (7 - k)) & 1) ? static_cast<uint8_t>(SetBitsBefore(f, k))
                                            : kZeroLane;
    }
    for (unsigned row = 0; row < 4; ++row) {
      for (unsigned column = 0; column < 4; ++column) {
        const unsigned block = 2 * column;
        const unsigned byte = row / 2;  // rows 0, 1 from b0; rows 2, 3 from b1
        t.first[f][4 * row + column] =
            ((f >> (7 - block)) & 1)
                ? static_cast<uint8_t>(2 * SetBitsBefore(f, block) + byte)
                : kZeroLane;
        t.second[f][4 * row + column] =
            ((f >> (6 - block)) & 1)
                ? static_cast<uint8_t>(2 * SetBitsBefore(f, block + 1) + byte)
                : kZeroLane;
      }
    }
  }
  for (unsigned f = 0; f < 256; ++f) {
    for (unsigned i = 0; i < 8; ++i) {
      t.first_half[f][i] = t.pairs[f][i];
      t.first_half[f][8 + i] = t.set_bits[f];
    }
  }
  return t;
}

alignas(64) constexpr ShuffleTables kTables = MakeShuffleTables();

// Masks over the four rows (four bytes each) of a flag expansion group.
alignas(16) constexpr uint8_t kEvenRowsHigh[16] = {0xF0, 0xF0, 0xF0, 0xF0, 0, 0, 0, 0,
                                                   0xF0, 0xF0, 0xF0, 0xF0, 0, 0, 0, 0};
alignas(16) constexpr uint8_t kOddRowsHigh[16] = {0, 0, 0, 0, 0xF0, 0xF0, 0xF0, 0xF0,
                                                  0, 0, 0, 0, 0xF0, 0xF0, 0xF0, 0xF0};
alignas(16) constexpr uint8_t kEvenRowsLow[16] = {0x0F, 0x0F, 0x0F, 0x0F, 0, 0, 0, 0,
                                                  0x0F, 0x0F, 0x0F, 0x0F, 0, 0, 0, 0};
alignas(16) constexpr uint8_t kOddRowsLow[16] = {0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F,
                                                 0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F};

#if MKI_AVX512_KERNELS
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
#endif  // MKI_AVX512_KERNELS

// --- SSSE3 --------------------------------------------------------------------

MKI_SSSE3 inline __m128i Load16(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

MKI_SSSE3 inline __m128i Load8(const uint8_t* bytes) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

// Four columns of flag_plane from one flag_a byte: byte 4k + j is row k of
// column j. Advances `patterns` past the patterns taken.
MKI_SSSE3 inline __m128i ExpandFourColumns(unsigned flags, const uint8_t*& patterns) {
  const __m128i stored = Load16(patterns);
  patterns += 2 * kTables.set_bits[flags];
  const __m128i first = _mm_shuffle_epi8(stored, Load16(kTables.first[flags]));
  const __m128i second = _mm_shuffle_epi8(stored, Load16(kTables.second[flags]));
  const __m128i even_high = Load16(kEvenRowsHigh), odd_high = Load16(kOddRowsHigh);
  const __m128i even_low = Load16(kEvenRowsLow), odd_low = Load16(kOddRowsLow);
  // Even rows keep the first block's high nibble, odd rows move its low
  // nibble up; the second block's nibbles go low the other way round. The
  // 16-bit shifts carry bits across bytes that the masks then drop.
  const __m128i high = _mm_or_si128(_mm_and_si128(first, even_high),
                                    _mm_and_si128(_mm_slli_epi16(first, 4), odd_high));
  const __m128i low = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(second, 4), even_low),
                                   _mm_and_si128(second, odd_low));
  return _mm_or_si128(high, low);
}

MKI_SSSE3 inline void Store16(uint8_t* to, __m128i bytes) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
}

// Sixteen columns: four groups turned from column-major to row-major.
MKI_SSSE3 inline void ExpandSixteenColumns(const uint8_t* flag_a, const uint8_t*& patterns,
                                           uint8_t* plane) {
  const __m128i g0 = ExpandFourColumns(flag_a[0], patterns);
  const __m128i g1 = ExpandFourColumns(flag_a[1], patterns);
  const __m128i g2 = ExpandFourColumns(flag_a[2], patterns);
  const __m128i g3 = ExpandFourColumns(flag_a[3], patterns);
  const __m128i rows01_a = _mm_unpacklo_epi32(g0, g1);
  const __m128i rows01_b = _mm_unpacklo_epi32(g2, g3);
  const __m128i rows23_a = _mm_unpackhi_epi32(g0, g1);
  const __m128i rows23_b = _mm_unpackhi_epi32(g2, g3);
  Store16(plane, _mm_unpacklo_epi64(rows01_a, rows01_b));
  Store16(plane + 40, _mm_unpackhi_epi64(rows01_a, rows01_b));
  Store16(plane + 80, _mm_unpacklo_epi64(rows23_a, rows23_b));
  Store16(plane + 120, _mm_unpackhi_epi64(rows23_a, rows23_b));
}

MKI_SSSE3 inline const uint8_t* ExpandBlockRowSsse3(const uint8_t* flag_a,
                                                    const uint8_t* patterns, uint8_t* plane) {
  ExpandSixteenColumns(flag_a, patterns, plane);
  ExpandSixteenColumns(flag_a + 4, patterns, plane + 16);
  const __m128i g8 = ExpandFourColumns(flag_a[8], patterns);
  const __m128i g9 = ExpandFourColumns(flag_a[9], patterns);
  const __m128i rows01 = _mm_unpacklo_epi32(g8, g9);
  const __m128i rows23 = _mm_unpackhi_epi32(g8, g9);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + 32), rows01);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + 72), _mm_unpackhi_epi64(rows01, rows01));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + 112), rows23);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(plane + 152), _mm_unpackhi_epi64(rows23, rows23));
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

// Sixteen pairs per step: the shuffle for the first flag byte in the low
// half, the second's, shifted past the bytes the first takes, in the high.
template <bool kXorAbove>
MKI_SSSE3 inline const uint8_t* PixelRowSsse3Body(const uint8_t* flags, const uint8_t* stream,
                                                  uint8_t* row, const uint8_t* above) {
  for (unsigned step = 0; step < 20; ++step) {
    const unsigned f0 = flags[2 * step], f1 = flags[2 * step + 1];
    // Zero lanes (0x80) stay at or above 0x80 when shifted on, so stay 0.
    const __m128i order = _mm_add_epi8(Load16(kTables.first_half[f0]),
                                       _mm_slli_si128(Load8(kTables.pairs[f1]), 8));
    __m128i pairs = _mm_shuffle_epi8(Load16(stream), order);
    stream += kTables.set_bits[f0] + kTables.set_bits[f1];
    if (kXorAbove) pairs = _mm_xor_si128(pairs, Load16(above + 16 * step));
    Store16(row + 16 * step, pairs);
  }
  return stream;
}

MKI_SSSE3 MKI_REALIGN const uint8_t* PixelRowsSsse3(const uint8_t* flags, const uint8_t* stream,
                                                    uint8_t* row, unsigned count,
                                                    unsigned unxored, size_t above) {
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* target = row - 320 * i;
    stream = i < unxored ? PixelRowSsse3Body<false>(flags + 40 * i, stream, target, nullptr)
                         : PixelRowSsse3Body<true>(flags + 40 * i, stream, target, target + above);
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

#if MKI_AVX512_KERNELS
// --- AVX-512 ------------------------------------------------------------------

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
      _mm512_maskz_expandloadu_epi16(_mm256_bitshuffle_epi64_mask(first, order_low), patterns);
  patterns += 2 * low;
  const __m512i columns1 =
      _mm512_maskz_expandloadu_epi16(_mm256_bitshuffle_epi64_mask(first, order_high), patterns);
  patterns += 2 * high;
  const __m512i columns2 =
      _mm512_maskz_expandloadu_epi16(_mm256_bitshuffle_epi64_mask(last, order_low), patterns);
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

// Sixty-four pairs per step: the eight flag bytes become a byte mask in pair
// order, and the expansion spreads that many stream bytes over the set
// pairs, zeroing the rest. Only the bytes taken are loaded.
template <bool kXorAbove>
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
    __m512i pairs = _mm512_maskz_expandloadu_epi8(taken, stream);
    stream += SetBits32At(step_flags) + SetBits32At(step_flags + 4);
    if (kXorAbove) pairs = _mm512_xor_si512(pairs, _mm512_loadu_si512(above + 64 * step));
    _mm512_storeu_si512(row + 64 * step, pairs);
  }
  return stream;
}

MKI_AVX512 MKI_REALIGN const uint8_t* PixelRowsAvx512(const uint8_t* flags, const uint8_t* stream,
                                                      uint8_t* row, unsigned count,
                                                      unsigned unxored, size_t above) {
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* target = row - 320 * i;
    stream = i < unxored ? PixelRowAvx512Body<false>(flags + 40 * i, stream, target, nullptr)
                         : PixelRowAvx512Body<true>(flags + 40 * i, stream, target, target + above);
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

#endif  // MKI_AVX512_KERNELS

}  // namespace

const DecodeKernels kSsse3Kernels = {ExpandBlockRowsSsse3, PixelRowsSsse3, CountSetBitsSsse3};
#if MKI_AVX512_KERNELS
const DecodeKernels kAvx512Kernels = {ExpandBlockRowsAvx512, PixelRowsAvx512, CountSetBitsAvx512};
#endif

}  // namespace maki

#endif  // MKI_SSSE3_KERNELS
