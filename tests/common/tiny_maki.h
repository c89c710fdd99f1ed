// Two small MAKI v1 pictures for the tests of the entries and the tools,
// laid out byte by byte (tests/common/hand_laid.h), not by the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/common/hand_laid.h"

namespace tiny_maki {

// "MAKI01" + variant, header text, a palette whose colour i is green i,
// red 2i, blue 3i, and an all-zero flag_a: 1096 bytes, every pixel 0.
inline hand_laid::Picture BlankPicture(char variant, const char* text) {
  hand_laid::Picture picture(static_cast<uint8_t>(variant));
  picture.Byte(7, ' ');
  const size_t length = std::strlen(text) < 24 ? std::strlen(text) : 24;
  for (size_t i = 0; i < length; ++i) picture.Byte(8 + i, static_cast<uint8_t>(text[i]));
  for (int i = 0; i < 16; ++i) {
    picture.Colour(i, static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i),
                   static_cast<uint8_t>(3 * i));
  }
  return picture;
}

inline std::vector<uint8_t> Blank(char variant = 'A', const char* text = "tiny picture") {
  return BlankPicture(variant, text).Bytes();
}

// Block (0, 0) with the pattern 128, 0 and the pixel byte 0x12: pixel pair 0
// of row 0 holds colours 1 and 2. 1099 bytes.
inline std::vector<uint8_t> OnePair(char variant = 'A') {
  return BlankPicture(variant, "tiny picture").Block(0, 0, 0x80, 0x00).Stream({0x12}).Bytes();
}

}  // namespace tiny_maki
