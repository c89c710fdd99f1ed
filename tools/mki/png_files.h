// PNG files through libpng: the 4-bit palette PNGs that `mki decode` writes,
// and any PNG that `mki encode` is given.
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

// The PNG file, or no bytes and `error` set.
std::vector<uint8_t> WritePalettePng(const PackedPicture& picture, std::string* error);

// A PNG as read, in one of two forms: the colour indexes and palette of a
// palette PNG with at most 16 opaque entries (kept as they are, so that a
// decoded picture encodes back to its own palette), or else opaque RGB, with
// any transparency laid over black.
struct LoadedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  std::vector<Colour> palette;   // indexed: the PLTE entries
  std::vector<uint8_t> indexes;  // indexed: one a pixel, from the top
  std::vector<Colour> pixels;    // otherwise: one a pixel, from the top
  std::string error;             // empty when the file was read
  bool ok() const { return error.empty(); }
};

// With `header_only` just the size is read, so a picture of the wrong size is
// refused before its pixels are decoded.
LoadedPng ReadPng(const std::vector<uint8_t>& file, bool header_only);

}  // namespace mki_tool
