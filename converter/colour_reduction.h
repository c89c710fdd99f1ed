// From a PNG's pixels to the 16 colour indexes and palette of a MAKI v1
// picture: exactly as libmaki's rule has it (maki_indexes_from_pixels), else
// (when asked) through libimagequant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "converter/png_reader.h"

namespace mki_tool {

struct SixteenColours {
  std::vector<uint8_t> indexes;   // one a pixel, 0..15
  std::array<Colour, 16> palette = {};  // unused entries black
};

// How many different colours the pixels hold.
size_t CountColours(const std::vector<Colour>& pixels);

// A 640 x 400 PNG as libmaki takes it: a palette PNG's indexes and entries
// as they are, else the pixels' own colours in the order they first appear.
// MAKI_TOO_MANY_COLORS (and nothing set) when there are more than 16, or
// another of the library's refusals.
maki_status ExactColours(const LoadedPng& png, SixteenColours* out);

// Reduces the pixels to at most 16 colours with libimagequant, with
// Floyd-Steinberg dithering or without. "" on success, else why not.
std::string QuantizeColours(const std::vector<Colour>& pixels, uint32_t width, uint32_t height,
                            bool dither, SixteenColours* out);

}  // namespace mki_tool
