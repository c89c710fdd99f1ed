// Smaller copies of a picture, for thumbnails: area averaging (a box filter
// with fractional edges) in linear light. Linear light, because these
// pictures fake their in-between colours by dithering two of their sixteen:
// averaged as stored (gamma-encoded), a black and white checkerboard comes out
// at 50% of the code values, which shows as a grey near 21% brightness, so a
// dithered area would darken; averaged as light it keeps its brightness.
#pragma once

#include <cstdint>

#include "converter/picture_types.h"

namespace mki_tool {

struct PictureSize {
  uint32_t width;
  uint32_t height;
};

// The largest size within `box` x `box` with the picture's aspect (each side
// rounded, at least 1), never larger than the picture itself.
PictureSize SizeToFit(uint32_t width, uint32_t height, uint32_t box);

// The picture scaled down to `size` (each side at most the picture's).
RgbPicture ScaleDown(const RgbPicture& picture, PictureSize size);

// The same for a 16-colour picture, without expanding it first: its colours
// are turned into light once, a 16-entry table, not pixel by pixel.
RgbPicture ScaleDown(const PackedPicture& picture, PictureSize size);

}  // namespace mki_tool
