// Small MAKI v1 pictures laid out byte by byte, for tests that need a valid
// (or nearly valid) picture without going through the writer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tiny_maki {

constexpr size_t kFlagA = 96;
constexpr size_t kFlagB = 1096;

// "MAKI01" + variant, header text, a palette whose colour i is green i,
// red 2i, blue 3i, and an all-zero flag_a: 1096 bytes, every pixel 0.
inline std::vector<uint8_t> Blank(char variant = 'A', const char* text = "tiny picture") {
  std::vector<uint8_t> bytes(kFlagB, 0);
  std::memcpy(bytes.data(), "MAKI01", 6);
  bytes[6] = static_cast<uint8_t>(variant);
  bytes[7] = ' ';
  std::memcpy(bytes.data() + 8, text, std::strlen(text) < 24 ? std::strlen(text) : 24);
  for (int i = 0; i < 16; ++i) {
    bytes[48 + 3 * i] = static_cast<uint8_t>(i);
    bytes[48 + 3 * i + 1] = static_cast<uint8_t>(2 * i);
    bytes[48 + 3 * i + 2] = static_cast<uint8_t>(3 * i);
  }
  return bytes;
}

// Block (0, 0) with the pattern 128, 0 and the pixel byte 0x12: pixel pair 0
// of row 0 holds colours 1 and 2. 1099 bytes.
inline std::vector<uint8_t> OnePair(char variant = 'A') {
  std::vector<uint8_t> bytes = Blank(variant);
  bytes[kFlagA] = 0x80;
  bytes.push_back(0x80);
  bytes.push_back(0x00);
  bytes.push_back(0x12);
  return bytes;
}

}  // namespace tiny_maki
