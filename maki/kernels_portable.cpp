// The decoder's inner loops in plain C++, for processors without SSSE3 and
// for targets other than x86. One flag byte (eight pixel pairs) per step.
#include <cstring>
#include <type_traits>

#include "maki/decode_kernels.h"
#include "maki/mca_marks.h"

// On arm64 gcc pairs the words of a step of indexes in vector registers,
// where the moves between the register files cost more than they save:
// llvm-mca gives such a step twice the cycles (Cortex-A76). On x86-64 the
// same pairing saves a third of the time, and in the packed rows it saves
// on arm64 too, so it stays there.
#if defined(__aarch64__) && defined(__GNUC__) && !defined(__clang__)
#define MKI_INDEX_WORDS_APART __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define MKI_INDEX_WORDS_APART
#endif

namespace maki {
namespace {

// A column's two blocks share one flag_plane byte per row: the first block's
// pattern nibbles go high, the second's low, top row of the block first.
const uint8_t* ExpandBlockRow(const uint8_t* flag_a, const uint8_t* patterns, uint8_t* plane) {
  for (unsigned column = 0; column < 40; ++column) {
    const unsigned bits = (flag_a[column / 4] >> (6 - 2 * (column % 4))) & 3;
    uint8_t b0 = 0, b1 = 0, e0 = 0, e1 = 0;
    if (bits & 2) {
      b0 = patterns[0];
      b1 = patterns[1];
      patterns += 2;
    }
    if (bits & 1) {
      e0 = patterns[0];
      e1 = patterns[1];
      patterns += 2;
    }
    plane[column] = static_cast<uint8_t>((b0 & 0xF0) | (e0 >> 4));
    plane[40 + column] = static_cast<uint8_t>((b0 << 4) | (e0 & 0x0F));
    plane[80 + column] = static_cast<uint8_t>((b1 & 0xF0) | (e1 >> 4));
    plane[120 + column] = static_cast<uint8_t>((b1 << 4) | (e1 & 0x0F));
  }
  return patterns;
}

// The widest word the processor's registers hold: a 32-bit build (the
// 32-bit Windows module) has seven general registers, and 64-bit words
// would take two each.
using Word = std::conditional_t<(sizeof(void*) >= 8), uint64_t, uint32_t>;
constexpr unsigned kWordBytes = sizeof(Word);

// A word whose first byte is lowest, as memory holds it, whatever the
// processor's byte order (the same call turns a loaded word the other way).
template <typename T>
inline T FirstByteLowest(T word) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8, "a 32- or 64-bit word");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  if constexpr (sizeof(T) == 8) {
    return static_cast<T>(__builtin_bswap64(word));
  } else {
    return static_cast<T>(__builtin_bswap32(word));
  }
#else
  return word;
#endif
}

// Four pairs of a step from one loaded word: under a nibble of flags, pair
// k takes the stream byte after the set pairs before it, which is byte k of
// the word moved up by the clear pairs before it (0 to 3 bytes), and a
// clear pair 0. So the four pairs are the word moved up by each of the four
// distances under a mask each: one load where four loads of table entries
// and four of stream bytes took them one by one.
struct NibbleSpread {
  uint32_t mask[16][4];  // [flags, first pair highest][bytes moved up]
  uint8_t set_bits[16];
};

constexpr NibbleSpread MakeNibbleSpread() {
  NibbleSpread t = {};
  for (unsigned nibble = 0; nibble < 16; ++nibble) {
    unsigned clear = 0;
    for (unsigned k = 0; k < 4; ++k) {
      if ((nibble >> (3 - k)) & 1) {
        t.mask[nibble][clear] |= uint32_t{0xFF} << (8 * k);
        ++t.set_bits[nibble];
      } else {
        ++clear;
      }
    }
  }
  return t;
}

constexpr NibbleSpread kNibbleSpread = MakeNibbleSpread();

// The set flags of each flag byte: the stream bytes its step takes.
struct SetBits {
  uint8_t of[256];
};

constexpr SetBits MakeSetBits() {
  SetBits t = {};
  for (unsigned flag = 0; flag < 256; ++flag) {
    t.of[flag] = static_cast<uint8_t>(kNibbleSpread.set_bits[flag >> 4] +
                                      kNibbleSpread.set_bits[flag & 15]);
  }
  return t;
}

constexpr SetBits kSetBits = MakeSetBits();

// The four pairs under `nibble` from `stream` on, pair k in byte k (the
// first lowest). Reads four bytes, however few it takes: within the
// kernels' overread.
inline uint32_t SpreadNibble(const uint8_t* stream, unsigned nibble) {
  uint32_t word;
  std::memcpy(&word, stream, 4);
  word = FirstByteLowest(word);
  const uint32_t* mask = kNibbleSpread.mask[nibble];
  return (word & mask[0]) | ((word << 8) & mask[1]) | ((word << 16) & mask[2]) |
         ((word << 24) & mask[3]);
}

// Eight pairs a step without a branch on the flags, each half of the flag
// byte spread from its own word. kXor: each word XORed with the row above's,
// `above` bytes from it, in a loop of its own so that no step tests for it.
template <bool kXor>
const uint8_t* PackedRow(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                         ptrdiff_t above) {
  for (unsigned step = 0; step < 40; ++step) {
    if (kXor) MKI_MCA_BEGIN("portable_packed_step");  // one region a step, for llvm-mca
    const unsigned flag = flags[step];
    const unsigned first = flag >> 4, second = flag & 15;
    // Two words apart, never one of eight bytes: a 32-bit build would move
    // that through the stack.
    uint32_t left = FirstByteLowest(SpreadNibble(stream, first));
    uint32_t right = FirstByteLowest(SpreadNibble(stream + kNibbleSpread.set_bits[first], second));
    if (kXor) {
      uint32_t left_above, right_above;
      std::memcpy(&left_above, row + above + 8 * step, 4);
      std::memcpy(&right_above, row + above + 8 * step + 4, 4);
      left ^= left_above;
      right ^= right_above;
    }
    std::memcpy(row + 8 * step, &left, 4);
    std::memcpy(row + 8 * step + 4, &right, 4);
    stream += kSetBits.of[flag];
    if (kXor) MKI_MCA_END("portable_packed_step");
  }
  return stream;
}

// Pair bytes, each in the low byte of a 16-bit lane, as their colour
// indexes, left pixel (the high nibble) first: the high nibble moved down
// and the low one moved up a byte, and one mask for both (the lanes' high
// bytes are 0, so only bits the mask drops come in from a neighbour).
inline Word SplitNibbles(Word spread) {
  constexpr Word kNibbles = static_cast<Word>(0x0F0F0F0F0F0F0F0Full);
  return ((spread >> 4) | (spread << 8)) & kNibbles;
}

// Four pairs (pair k in byte k), each in the low byte of a 16-bit lane.
inline uint64_t Lanes(uint32_t pairs) {
  uint64_t wide = pairs;
  wide = (wide | (wide << 16)) & 0x0000FFFF0000FFFFull;
  return (wide | (wide << 8)) & 0x00FF00FF00FF00FFull;
}

// As PackedRow, each pair written as its two indexes, in a 64-bit build;
// `above` points at the row above's, and is not used without kXor. A
// byte's place in a word does not matter to a XOR, so it is taken on the
// indexes. Both words are made before the first is stored (the compiler
// cannot know that the stores leave the stream alone), as words apart:
// the compiler would move an array of them through vector registers.
template <bool kXor>
MKI_INDEX_WORDS_APART const uint8_t* SpreadIndexRow(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                              const uint8_t* above) {
  for (unsigned step = 0; step < 40; ++step) {
    if (kXor) MKI_MCA_BEGIN("portable_index8_step");  // one region a step, for llvm-mca
    const unsigned flag = flags[step];
    const unsigned first = flag >> 4, second = flag & 15;
    const uint32_t left = SpreadNibble(stream, first);
    const uint32_t right = SpreadNibble(stream + kNibbleSpread.set_bits[first], second);
    uint64_t left_indexes = FirstByteLowest(SplitNibbles(Lanes(left)));
    uint64_t right_indexes = FirstByteLowest(SplitNibbles(Lanes(right)));
    if (kXor) {
      uint64_t left_above, right_above;
      std::memcpy(&left_above, above + 16 * step, 8);
      std::memcpy(&right_above, above + 16 * step + 8, 8);
      left_indexes ^= left_above;
      right_indexes ^= right_above;
    }
    std::memcpy(row + 16 * step, &left_indexes, 8);
    std::memcpy(row + 16 * step + 8, &right_indexes, 8);
    stream += kSetBits.of[flag];
    if (kXor) MKI_MCA_END("portable_index8_step");
  }
  return stream;
}

// For the 32-bit build's indexes, whose seven registers the spread's
// 64-bit lanes overrun: for each flag byte, which stream byte each of its
// eight pairs takes (a clear flag reads byte 0), and which of them it
// keeps, spread to 16 bits a pair as the indexes are put together, in
// whole words so that a step loads its masks and shifts none.
struct PairSources {
  uint8_t from[256][8];
  uint32_t keep_spread[256][4];

  // A member, so that a 64-bit build, which never makes the table, has no
  // function it does not need.
  static constexpr PairSources Make() {
    PairSources t = {};
    for (unsigned flag = 0; flag < 256; ++flag) {
      unsigned taken = 0;
      for (unsigned k = 0; k < 8; ++k) {
        const bool set = (flag >> (7 - k)) & 1;
        t.from[flag][k] = static_cast<uint8_t>(set ? taken : 0);
        if (set) t.keep_spread[flag][k / 2] |= uint32_t{0xFF} << (16 * (k % 2));
        taken += set;
      }
    }
    return t;
  }
};

// The stream bytes of kCount pairs from `from` on, byte k shifted to bit
// 16 * (kAt + k), put together as a tree: the step's dependency chain stays
// at a load, a shift and an OR, where a chain of shifts into one word would
// cost a cycle a byte.
template <unsigned kCount, unsigned kAt = 0>
inline uint32_t Together(const uint8_t* stream, const uint8_t* from) {
  if constexpr (kCount == 1) {
    return static_cast<uint32_t>(stream[from[0]]) << (16 * kAt);
  } else {
    return Together<kCount / 2, kAt>(stream, from) |
           Together<kCount / 2, kAt + kCount / 2>(stream, from + kCount / 2);
  }
}

// As SpreadIndexRow in a 32-bit build: each pair's stream byte loaded
// apart, two pairs a word, each straight into its 16-bit lane.
template <bool kXor>
const uint8_t* TableIndexRow(const uint8_t* flags, const uint8_t* stream, uint8_t* row,
                             const uint8_t* above) {
  static constexpr PairSources kPairSources = PairSources::Make();
  for (unsigned step = 0; step < 40; ++step) {
    if (kXor) MKI_MCA_BEGIN("portable_index8_step");  // one region a step, for llvm-mca
    const unsigned flag = flags[step];
    const uint8_t* from = kPairSources.from[flag];
#pragma GCC unroll 4
    for (unsigned w = 0; w < 4; ++w) {
      const uint32_t pairs = Together<2>(stream, from + 2 * w);
      uint32_t out = FirstByteLowest(static_cast<uint32_t>(
          SplitNibbles(pairs & kPairSources.keep_spread[flag][w])));
      if (kXor) {
        uint32_t final_above;
        std::memcpy(&final_above, above + 16 * step + 4 * w, 4);
        out ^= final_above;
      }
      std::memcpy(row + 16 * step + 4 * w, &out, 4);
    }
    stream += kSetBits.of[flag];
    if (kXor) MKI_MCA_END("portable_index8_step");
  }
  return stream;
}

const uint8_t* ExpandBlockRows(const uint8_t* flag_a, const uint8_t* patterns, uint8_t* plane,
                               unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    patterns = ExpandBlockRow(flag_a + 10 * i, patterns, plane + 160 * i);
  }
  return patterns;
}

template <unsigned kOutBytes>
const uint8_t* Rows(const uint8_t* flags, const uint8_t* stream, uint8_t* row, ptrdiff_t next_row,
                    unsigned count, unsigned unxored, ptrdiff_t above) {
  for (unsigned i = 0; i < count; ++i) {
    uint8_t* target = row + next_row * static_cast<ptrdiff_t>(i);
    const uint8_t* row_flags = flags + 40 * i;
    if constexpr (kOutBytes == 8) {
      stream = i < unxored ? PackedRow<false>(row_flags, stream, target, 0)
                           : PackedRow<true>(row_flags, stream, target, above);
    } else if constexpr (kWordBytes == 8) {
      stream = i < unxored ? SpreadIndexRow<false>(row_flags, stream, target, nullptr)
                           : SpreadIndexRow<true>(row_flags, stream, target, target + above);
    } else {
      stream = i < unxored ? TableIndexRow<false>(row_flags, stream, target, nullptr)
                           : TableIndexRow<true>(row_flags, stream, target, target + above);
    }
  }
  return stream;
}

size_t CountSetBits(const uint8_t* bytes, size_t count) {
  size_t bits = 0;
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    uint32_t word;
    std::memcpy(&word, bytes + i, 4);
    word = word - ((word >> 1) & 0x55555555u);
    word = (word & 0x33333333u) + ((word >> 2) & 0x33333333u);
    word = (word + (word >> 4)) & 0x0F0F0F0Fu;
    bits += (word * 0x01010101u) >> 24;
  }
  for (; i < count; ++i) {
    for (unsigned value = bytes[i]; value != 0; value &= value - 1) ++bits;
  }
  return bits;
}

}  // namespace

const DecodeKernels kPortableKernels = {ExpandBlockRows, Rows<8>, Rows<16>, CountSetBits,
                                        nullptr, nullptr};

}  // namespace maki
