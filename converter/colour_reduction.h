// From a PNG's pixels to the 16 colour indexes and palette of a MAKI v1
// picture: exactly when the picture has at most 16 colours, else (when asked)
// through libimagequant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/png_reader.h"

namespace mki_tool {

struct SixteenColours {
  std::vector<uint8_t> indexes;   // one a pixel, 0..15
  std::array<Colour, 16> palette = {};  // unused entries black
};

// How many different colours the pixels hold.
size_t CountColours(const std::vector<Colour>& pixels);

// The pixels' own colours, in the order they first appear; false (and
// nothing set) when there are more than 16.
bool ExactColours(const std::vector<Colour>& pixels, SixteenColours* out);

// A palette PNG's indexes and entries as they are (at most 16 entries).
SixteenColours ColoursOfIndexedPng(const LoadedPng& png);

// Reduces the pixels to at most 16 colours with libimagequant, with
// Floyd-Steinberg dithering or without. "" on success, else why not.
std::string QuantizeColours(const std::vector<Colour>& pixels, uint32_t width, uint32_t height,
                            bool dither, SixteenColours* out);

}  // namespace mki_tool
