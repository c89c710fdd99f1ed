// The pictures mki passes between its parts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mki_tool {

struct Colour {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  bool operator==(const Colour& other) const {
    return red == other.red && green == other.green && blue == other.blue;
  }
};

// A 16-colour picture with two pixels a byte, left pixel in the high nibble,
// rows from the top: a PNG's own layout at 4 bits.
struct PackedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::array<Colour, 16> palette = {};
  std::vector<uint8_t> rows;  // height rows of (width + 1) / 2 bytes
};

// Three bytes a pixel (red, green, blue), rows from the top, no padding.
struct RgbPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;
};

}  // namespace mki_tool
