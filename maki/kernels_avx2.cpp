// The decoder's inner loops for x86 processors with AVX2: the SSSE3 set's
// byte shuffles in both 128-bit halves of a register, 32 pixel pairs and
// eight flag_a bytes a step. The shuffle works within each half, so each
// half gets its stream or pattern bytes from a load of its own, placed
// where the bytes before it end.
#include "maki/decode_kernels.h"

#if MKI_AVX_KERNELS

#include <immintrin.h>

#include <cstring>

#include "maki/kernels_x86_tables.h"

#define MKI_AVX2 __attribute__((target("avx2,popcnt,bmi,bmi2")))

namespace maki {
namespace {

using x86::kTables;

MKI_AVX2 inline __m128i Load16(const uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Sixteen bytes from `low` in the low half, sixteen from `high` in the high.
MKI_AVX2 inline __m256i Load16Twice(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(low)), Load16(high), 1);
}

MKI_AVX2 inline void Store32(uint8_t* to, __m256i bytes) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), bytes);
}

MKI_AVX2 inline void Store8(uint8_t* to, __m128i bytes) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
}

// The nibble choice of the SSSE3 flag expansion: even rows (the low 64 bits
// of each half) keep the first block's high nibble and take the second's
// high one moved down, odd rows move the first's low nibble up and keep the
// second's low one.
MKI_AVX2 inline __m256i Nibbles(__m256i first, __m256i second, __m256i high_nibbles) {
  constexpr int kOddRows = 0xCC;  // 32-bit lanes 2, 3, 6 and 7
  const __m256i high = _mm256_blend_epi32(first, _mm256_slli_epi16(first, 4), kOddRows);
  const __m256i low = _mm256_blend_epi32(_mm256_srli_epi16(second, 4), second, kOddRows);
  return _mm256_or_si256(_mm256_and_si256(high, high_nibbles),
                         _mm256_andnot_si256(high_nibbles, low));
}

MKI_AVX2 inline __m128i Nibbles(__m128i first, __m128i second, __m128i high_nibbles) {
  constexpr int kOddRows = 0xC;
  const __m128i high = _mm_blend_epi32(first, _mm_slli_epi16(first, 4), kOddRows);
  const __m128i low = _mm_blend_epi32(_mm_srli_epi16(second, 4), second, kOddRows);
  return _mm_or_si128(_mm_and_si128(high, high_nibbles), _mm_andnot_si128(high_nibbles, low));
}

// Columns 4k to 4k + 3 in the low half and 16 + 4k to 19 + 4k in the high,
// from flag_a bytes k and 4 + k and their patterns at `low` and `high`.
MKI_AVX2 inline __m256i ExpandGroupPair(unsigned flags_low, const uint8_t* low,
                                        unsigned flags_high, const uint8_t* high,
                                        __m256i high_nibbles) {
  const __m256i stored = Load16Twice(low, high);
  const __m256i first = _mm256_shuffle_epi8(
      stored, Load16Twice(kTables.first[flags_low], kTables.first[flags_high]));
  const __m256i second = _mm256_shuffle_epi8(
      stored, Load16Twice(kTables.second[flags_low], kTables.second[flags_high]));
  return Nibbles(first, second, high_nibbles);
}

MKI_AVX2 inline __m128i ExpandGroup(unsigned flags, const uint8_t* patterns,
                                    __m128i high_nibbles) {
  const __m128i stored = Load16(patterns);
  const __m128i first = _mm_shuffle_epi8(stored, Load16(kTables.first[flags]));
  const __m128i second = _mm_shuffle_epi8(stored, Load16(kTables.second[flags]));
  return Nibbles(first, second, high_nibbles);
}

MKI_AVX2 inline const uint8_t* ExpandBlockRowAvx2(const uint8_t* flag_a, const uint8_t* patterns,
                                                  uint8_t* plane) {
  // Where each flag_a byte's patterns start.
  const uint8_t* at[10];
  for (unsigned k = 0; k < 10; ++k) {
    at[k] = patterns;
    patterns += 2 * kTables.set_bits[flag_a[k]];
  }
  const __m256i high_nibbles = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i g0 = ExpandGroupPair(flag_a[0], at[0], flag_a[4], at[4], high_nibbles);
  const __m256i g1 = ExpandGroupPair(flag_a[1], at[1], flag_a[5], at[5], high_nibbles);
  const __m256i g2 = ExpandGroupPair(flag_a[2], at[2], flag_a[6], at[6], high_nibbles);
  const __m256i g3 = ExpandGroupPair(flag_a[3], at[3], flag_a[7], at[7], high_nibbles);
  // Each half from column-major to row-major (x86::GroupSlot's order):
  // columns 0-15 of a row in the low half, 16-31 in the high.
  const __m256i rows02_a = _mm256_unpacklo_epi32(g0, g1);
  const __m256i rows13_a = _mm256_unpackhi_epi32(g0, g1);
  const __m256i rows02_b = _mm256_unpacklo_epi32(g2, g3);
  const __m256i rows13_b = _mm256_unpackhi_epi32(g2, g3);
  Store32(plane, _mm256_unpacklo_epi64(rows02_a, rows02_b));
  Store32(plane + 40, _mm256_unpacklo_epi64(rows13_a, rows13_b));
  Store32(plane + 80, _mm256_unpackhi_epi64(rows02_a, rows02_b));
  Store32(plane + 120, _mm256_unpackhi_epi64(rows13_a, rows13_b));

  const __m128i nibbles = _mm256_castsi256_si128(high_nibbles);
  const __m128i g8 = ExpandGroup(flag_a[8], at[8], nibbles);
  const __m128i g9 = ExpandGroup(flag_a[9], at[9], nibbles);
  const __m128i rows02 = _mm_unpacklo_epi32(g8, g9);
  const __m128i rows13 = _mm_unpackhi_epi32(g8, g9);
  Store8(plane + 32, rows02);
  Store8(plane + 112, _mm_unpackhi_epi64(rows02, rows02));
  Store8(plane + 72, rows13);
  Store8(plane + 152, _mm_unpackhi_epi64(rows13, rows13));
  return patterns;
}

MKI_AVX2 MKI_REALIGN const uint8_t* ExpandBlockRowsAvx2(const uint8_t* flag_a,
                                                        const uint8_t* patterns, uint8_t* plane,
                                                        unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    patterns = ExpandBlockRowAvx2(flag_a + 10 * i, patterns, plane + 160 * i);
  }
  return patterns;
}

// BMI2's RORX: the word rotated into another register, the word kept.
MKI_AVX2 inline uint32_t RotateRight(uint32_t word, unsigned by) {
  return (word >> by) | (word << (32 - by));
}

// The index rows' shuffle, which gives each pair a 16-bit lane of its own
// (its stream byte low, 0 high) and takes the eight pairs of one flag byte
// into each half: sixteen pairs, in order, from both halves of a broadcast
// of the same sixteen stream bytes. A step of two flag bytes adds the first
// one's `lead` entry (its pairs low, its count of set bits high, by which
// the second byte's stream bytes come later) to the second one's `follow`
// entry (zeros low, its pairs high), as the packed rows' step does.
struct PairWordOrder {
  struct Entry {
    uint8_t lead[32];
    uint8_t follow[32];
  } of[256];
};

constexpr PairWordOrder MakePairWordOrder() {
  PairWordOrder t = {};
  for (unsigned f = 0; f < 256; ++f) {
    for (unsigned k = 0; k < 8; ++k) {
      const uint8_t pair = ((f >> (7 - k)) & 1)
                               ? static_cast<uint8_t>(x86::SetBitsBefore(f, k))
                               : x86::kZeroLane;
      t.of[f].lead[2 * k] = t.of[f].follow[16 + 2 * k] = pair;
      t.of[f].lead[2 * k + 1] = t.of[f].follow[16 + 2 * k + 1] = x86::kZeroLane;
      // Added to a zero lane's 0x80 it stays at or above 0x80.
      t.of[f].lead[16 + 2 * k] = t.of[f].lead[16 + 2 * k + 1] =
          static_cast<uint8_t>(x86::SetBitsOf(f));
    }
  }
  return t;
}

alignas(64) constexpr PairWordOrder kPairWordOrder = MakePairWordOrder();

MKI_AVX2 inline __m256i Load32(const uint8_t* bytes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
}

// Sixteen pairs of two flag bytes, whose entries are at `lead` and
// `follow`, from the stream bytes at `stream`, as their 32 colour indexes,
// left pixel first. With a pair byte p in a 16-bit lane, p * 0x1001 holds
// p in bits 0 to 7 and its low nibble in bits 12 to 15, so shifted right
// by 4 it is the left index in the low byte and the right one in the high.
template <bool kXorAbove>
MKI_AVX2 inline void StoreIndexes(uint8_t* to, const uint8_t* lead, const uint8_t* follow,
                                  const uint8_t* stream, const uint8_t* above) {
  const __m256i order = _mm256_add_epi8(Load32(lead), Load32(follow));
  const __m256i words = _mm256_shuffle_epi8(
      _mm256_broadcastsi128_si256(Load16(stream)), order);
  __m256i indexes = _mm256_srli_epi16(_mm256_mullo_epi16(words, _mm256_set1_epi16(0x1001)), 4);
  if (kXorAbove) {
    indexes = _mm256_xor_si256(indexes,
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above)));
  }
  Store32(to, indexes);
}

// Index rows, 32 pairs a step: flag bytes 0 and 1 from the step's stream
// bytes on, 2 and 3 from where those of 0 and 1 end. No lane permute: each
// store's halves come from one broadcast.
template <bool kXorAbove>
MKI_AVX2 inline const uint8_t* IndexRowAvx2Body(const uint8_t* flags, const uint8_t* stream,
                                                uint8_t* row, const uint8_t* above) {
  // Each flag byte's entry is 64 bytes on: its offset is the word rotated
  // so that the byte stands at bits 6 to 13, masked.
  static_assert(sizeof(PairWordOrder::Entry) == 64, "entries of 64 bytes");
  const uint8_t* const lead = kPairWordOrder.of[0].lead;
  const uint8_t* const follow = kPairWordOrder.of[0].follow;
  constexpr uint32_t kEntry = 0xFF << 6;
#pragma GCC unroll 10
  for (unsigned step = 0; step < 10; ++step) {
    uint32_t word;
    std::memcpy(&word, flags + 4 * step, 4);
    const size_t first_two = static_cast<size_t>(__builtin_popcount(word & 0xFFFF));
    StoreIndexes<kXorAbove>(row + 64 * step, lead + (RotateRight(word, 26) & kEntry),
                            follow + (RotateRight(word, 2) & kEntry), stream,
                            kXorAbove ? above + 64 * step : nullptr);
    StoreIndexes<kXorAbove>(row + 64 * step + 32, lead + (RotateRight(word, 10) & kEntry),
                            follow + (RotateRight(word, 18) & kEntry), stream + first_two,
                            kXorAbove ? above + 64 * step + 32 : nullptr);
    stream += __builtin_popcount(word);
  }
  return stream;
}

// Thirty-two pairs per step: the SSSE3 step's shuffle for flag bytes 0 and
// 1 in the low half, for 2 and 3 in the high, whose stream bytes start
// where those of bytes 0 and 1 end. The four flag bytes are read as one
// word and counted with POPCNT.
template <bool kXorAbove>
MKI_AVX2 inline const uint8_t* PixelRowAvx2Body(const uint8_t* flags, const uint8_t* stream,
                                                uint8_t* row, const uint8_t* above) {
  // Each flag byte's entry is 32 bytes on: its byte offset is the flag byte
  // moved to bits 5 to 12, one rotation (which leaves the word as it is)
  // and one mask from the word.
  static_assert(sizeof(x86::ShuffleTables::PairOrder) == 32, "entries of 32 bytes");
  const uint8_t* const as_first = kTables.pair_order[0].as_first;
  const uint8_t* const as_second = kTables.pair_order[0].as_second;
  constexpr uint32_t kEntry = 0xFF << 5;
#pragma GCC unroll 10
  for (unsigned step = 0; step < 10; ++step) {
    uint32_t word;
    std::memcpy(&word, flags + 4 * step, 4);
    const __m256i order = _mm256_add_epi8(
        Load16Twice(as_first + (RotateRight(word, 27) & kEntry),
                    as_first + (RotateRight(word, 11) & kEntry)),
        Load16Twice(as_second + (RotateRight(word, 3) & kEntry),
                    as_second + (RotateRight(word, 19) & kEntry)));
    const size_t first_two = static_cast<size_t>(__builtin_popcount(word & 0xFFFF));
    __m256i pairs = _mm256_shuffle_epi8(Load16Twice(stream, stream + first_two), order);
    stream += __builtin_popcount(word);
    if (kXorAbove) {
      pairs = _mm256_xor_si256(
          pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + 32 * step)));
    }
    Store32(row + 32 * step, pairs);
  }
  return stream;
}

// A row of pairs, or of indexes (kIndexes).
template <bool kIndexes, bool kXorAbove>
MKI_AVX2 inline const uint8_t* Body(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                                    const uint8_t* above) {
  if (kIndexes) return IndexRowAvx2Body<kXorAbove>(flags, stream, row, above);
  return PixelRowAvx2Body<kXorAbove>(flags, stream, row, above);
}

template <bool kIndexes>
MKI_AVX2 MKI_REALIGN const uint8_t* RowsAvx2(const uint8_t* flags, const uint8_t* stream,
                                             uint8_t* row, ptrdiff_t next_row, unsigned count,
                                             unsigned unxored, ptrdiff_t above) {
  // Two loops, so that each keeps its own unrolled body.
  const unsigned plain = unxored < count ? unxored : count;
  for (unsigned i = 0; i < plain; ++i) {
    stream = Body<kIndexes, false>(flags + 40 * i, stream,
                                   row + next_row * static_cast<ptrdiff_t>(i), nullptr);
  }
  for (unsigned i = plain; i < count; ++i) {
    uint8_t* target = row + next_row * static_cast<ptrdiff_t>(i);
    stream = Body<kIndexes, true>(flags + 40 * i, stream, target, target + above);
  }
  return stream;
}

// The SSSE3 nibble lookups, 32 bytes a vector; the rest by POPCNT.
MKI_AVX2 MKI_REALIGN size_t CountSetBitsAvx2(const uint8_t* bytes, size_t count) {
  const __m256i nibble_bits = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,
                                               0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low_mask = _mm256_set1_epi8(0x0F);
  __m256i sums = _mm256_setzero_si256();
  size_t i = 0;
  // Byte lanes gather up to 8 bits a vector, so 31 vectors fit in them
  // before they are summed wide.
  while (i + 32 <= count) {
    __m256i bits = _mm256_setzero_si256();
    for (unsigned n = 0; n < 31 && i + 32 <= count; ++n, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + i));
      const __m256i low = _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(v, low_mask));
      const __m256i high =
          _mm256_shuffle_epi8(nibble_bits, _mm256_and_si256(_mm256_srli_epi16(v, 4), low_mask));
      bits = _mm256_add_epi8(bits, _mm256_add_epi8(low, high));
    }
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(bits, _mm256_setzero_si256()));
  }
  alignas(32) uint64_t lanes[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sums);
  size_t total = static_cast<size_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  for (; i + 4 <= count; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    total += static_cast<size_t>(__builtin_popcount(word));
  }
  for (; i < count; ++i) total += kTables.set_bits[bytes[i]];
  return total;
}

}  // namespace

const DecodeKernels kAvx2Kernels = {ExpandBlockRowsAvx2, RowsAvx2<false>, RowsAvx2<true>,
                                    CountSetBitsAvx2, WriteThreeChannelRowAvx2,
                                    WriteFourChannelRowAvx2};

}  // namespace maki

#endif  // MKI_AVX_KERNELS
