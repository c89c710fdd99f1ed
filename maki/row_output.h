// Packed rows (two pixels a byte, the left one high) turned into the
// caller's colour format, RGB8, RGBA8 or BGRA8 (the kernels write packed
// rows and indexes themselves). In plain C++ each pixel pair is one lookup:
// the table holds, for each of the 256 pair bytes, the output bytes of both
// pixels, made once per decode from the picture's palette. Where the
// decoder's kernels are vector ones, they have row writers that take every
// format sixteen or 32 pairs at a time (maki/row_output_x86.cpp, and
// maki/kernels_neon.cpp on arm64), and the table is not made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maki/decode_kernels.h"
#include "maki/maki.h"

namespace maki {

// maki_row_bytes of a format given as an int: 0 for an unknown one.
size_t RowBytes(int format);

class RowOutput {
 public:
  // `file_palette`: the 16 green, red, blue triples as the file holds them;
  // `kernels`: the decode's, whose colour row writers are used where it has
  // them.
  RowOutput(maki_format format, const uint8_t* file_palette, const DecodeKernels& kernels);

  // Writes maki_row_bytes(format) bytes at `out` from the 320 bytes at
  // `packed`, and nothing else.
  void Write(const uint8_t* packed, uint8_t* out) const;

 private:
  maki_format format_;
  // The kernels' colour row writer for the format; null for the plain C++
  // rows.
  void (*vector_row_)(const uint8_t (*channels)[16], const uint8_t* packed,
                      uint8_t* out) = nullptr;
  // RGB8, RGBA8 and BGRA8: the first three channels of each colour, in
  // output order.
  alignas(16) uint8_t channels_[3][16];
  // Eight bytes a pair in either format: RGB8's two pixels are six bytes
  // and two zero ones, so that four pairs go out as three words.
  union {
    uint8_t four_bytes[256][8];   // RGBA8, BGRA8
    uint8_t three_bytes[256][8];  // RGB8, then 0, 0
  } pairs_;
};

}  // namespace maki
