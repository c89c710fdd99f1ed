// Packed rows (two pixels a byte, the left one high) turned into the
// caller's output format. Each pixel pair is one table lookup: the table
// holds, for each of the 256 pair bytes, the output bytes of both pixels,
// made once per decode from the picture's palette.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maki/maki.h"

namespace maki {

// maki_row_bytes of a format given as an int: 0 for an unknown one.
size_t RowBytes(int format);

class RowOutput {
 public:
  // `file_palette`: the 16 green, red, blue triples as the file holds them.
  RowOutput(maki_format format, const uint8_t* file_palette);

  // Writes maki_row_bytes(format) bytes at `out` from the 320 bytes at
  // `packed`, and nothing else.
  void Write(const uint8_t* packed, uint8_t* out) const;

 private:
  maki_format format_;
  union {
    uint8_t four_bytes[256][8];   // RGBA8, BGRA8
    uint8_t three_bytes[256][6];  // RGB8
    uint8_t one_byte[256][2];     // INDEX8
  } pairs_;
};

}  // namespace maki
