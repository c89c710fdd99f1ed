// The tables of the byte-shuffle kernel sets (SSSE3, AVX2, NEON): which
// stream byte each pixel pair of a flag byte takes, and which pattern byte
// each flag_plane byte of a flag_a byte's four columns takes, as shuffle
// indexes, made at compile time with one copy in the program. An index of
// 0x80 or more gives 0 in both x86's byte shuffle and arm64's table lookup.
#pragma once

#include <cstdint>

namespace maki {
namespace shuffle_tables {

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

// Where a flag_plane row of a block row sits in a four-column group: the
// even rows (high nibbles of the patterns' bytes) in the low eight bytes,
// the odd rows (low nibbles) in the high eight, so that one 64-bit blend
// picks each half's nibbles.
constexpr unsigned GroupSlot(unsigned row) { return (row % 2) * 2 + row / 2; }

struct ShuffleTables {
  uint8_t set_bits[256];
  // A 16-pair step's shuffle, from the entries of its two flag bytes added
  // up. The pairs of flag byte f: byte k takes the stream byte of pair k,
  // or 0. For the first byte, its pairs in the low half and its set bits in
  // the high, by which the second byte's entries sit further on; for the
  // second byte, zeros in the low half and its pairs in the high.
  struct PairOrder {
    uint8_t as_first[16];
    uint8_t as_second[16];
  } pair_order[256];
  // Flag expansion, for the four columns (eight blocks) of flag_a byte f:
  // byte 4 * GroupSlot(k) + j of `first` takes the byte of column j's first
  // block pattern that feeds flag_plane row k of the block row, `second`
  // that of its second.
  uint8_t first[256][16];
  uint8_t second[256][16];
};

constexpr ShuffleTables MakeShuffleTables() {
  ShuffleTables t = {};
  for (unsigned f = 0; f < 256; ++f) {
    t.set_bits[f] = static_cast<uint8_t>(SetBitsOf(f));
    for (unsigned k = 0; k < 8; ++k) {
      const uint8_t pair = ((f >> (7 - k)) & 1) ? static_cast<uint8_t>(SetBitsBefore(f, k))
                                                : kZeroLane;
      t.pair_order[f].as_first[k] = pair;
      t.pair_order[f].as_first[8 + k] = t.set_bits[f];
      t.pair_order[f].as_second[k] = 0;
      t.pair_order[f].as_second[8 + k] = pair;
    }
    for (unsigned row = 0; row < 4; ++row) {
      for (unsigned column = 0; column < 4; ++column) {
        const unsigned block = 2 * column;
        const unsigned byte = row / 2;  // rows 0, 1 from b0; rows 2, 3 from b1
        const unsigned at = 4 * GroupSlot(row) + column;
        t.first[f][at] = ((f >> (7 - block)) & 1)
                             ? static_cast<uint8_t>(2 * SetBitsBefore(f, block) + byte)
                             : kZeroLane;
        t.second[f][at] = ((f >> (6 - block)) & 1)
                              ? static_cast<uint8_t>(2 * SetBitsBefore(f, block + 1) + byte)
                              : kZeroLane;
      }
    }
  }
  return t;
}

alignas(64) inline constexpr ShuffleTables kTables = MakeShuffleTables();

}  // namespace shuffle_tables
}  // namespace maki
