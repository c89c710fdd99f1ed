// maki_indexes_from_pixels: the one rule for what a host's picture may be
// written as. Nothing is approximated: a picture MAKI cannot hold as it is
// is refused, naming the first pixel that is in the way.
#include <cstring>

#include "maki/enum_value.h"
#include "maki/layout.h"
#include "maki/maki.h"
#include "maki/struct_size.h"

namespace {

using maki::kHeight;
using maki::kWidth;

constexpr size_t kPictureIndexes = size_t{kWidth} * kHeight;

size_t PixelBytes(int format) {
  switch (format) {
    case MAKI_FORMAT_RGB8: return 3;
    case MAKI_FORMAT_RGBA8: return 4;
    case MAKI_FORMAT_INDEX8: return 1;
  }
  return 0;
}

uint32_t Key(const uint8_t* rgb) {
  return (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
}

// The colours met so far, in the order they first appeared.
struct Colours {
  uint32_t keys[MAKI_COLORS];
  size_t count = 0;
  size_t last = 0;  // the index found last: neighbours mostly share a colour

  // The colour's index; a new colour takes the next one, and -1 when all
  // 16 are taken.
  int IndexOf(uint32_t key) {
    if (last < count && keys[last] == key) return static_cast<int>(last);
    for (size_t i = 0; i < count; ++i) {
      if (keys[i] == key) return static_cast<int>(last = i);
    }
    if (count == MAKI_COLORS) return -1;
    keys[count] = key;
    return static_cast<int>(last = count++);
  }
};

struct Scan {
  const maki_pixels& pixels;
  size_t stride;
  bool keeps_palette;  // an indexed picture of at most 16 entries

  // The pixel's colour as a key, or its own index when the palette is kept;
  // MAKI_OK or why it cannot be written.
  maki_status Pixel(uint32_t x, uint32_t y, uint32_t* value) const {
    const uint8_t* at = pixels.data + y * stride;
    switch (pixels.format) {
      case MAKI_FORMAT_INDEX8:
        if (at[x] >= pixels.palette_colors) return MAKI_BAD_INDEX;
        *value = keeps_palette ? at[x] : Key(pixels.palette[at[x]]);
        return MAKI_OK;
      case MAKI_FORMAT_RGBA8:
        if (at[4 * x + 3] != 255) return MAKI_NOT_OPAQUE;
        *value = Key(at + 4 * x);
        return MAKI_OK;
      default:
        *value = Key(at + 3 * x);
        return MAKI_OK;
    }
  }
};

}  // namespace

maki_status maki_indexes_from_pixels(const maki_pixels* given, uint8_t* indexes,
                                     size_t indexes_size, uint8_t palette[MAKI_COLORS][3],
                                     uint32_t* x, uint32_t* y) {
  maki_pixels pixels;
  if (given == nullptr || indexes == nullptr || palette == nullptr ||
      !maki::Receive(*given, &pixels)) {
    return MAKI_BAD_ARGUMENT;
  }
  const size_t pixel_bytes = PixelBytes(maki::EnumValue(pixels.format));
  if (pixel_bytes == 0 || pixels.data == nullptr) return MAKI_BAD_ARGUMENT;
  const bool indexed = pixels.format == MAKI_FORMAT_INDEX8;
  if (indexed && (pixels.palette == nullptr || pixels.palette_colors == 0 ||
                  pixels.palette_colors > 256)) {
    return MAKI_BAD_ARGUMENT;
  }
  if (pixels.width != kWidth || pixels.height != kHeight) return MAKI_BAD_SIZE;
  const size_t row_bytes = kWidth * pixel_bytes;
  const size_t stride = pixels.stride == 0 ? row_bytes : pixels.stride;
  if (stride < row_bytes) return MAKI_BAD_ARGUMENT;
  if (stride > (SIZE_MAX - row_bytes) / (kHeight - 1) ||
      pixels.data_size < (kHeight - 1) * stride + row_bytes) {
    return MAKI_TRUNCATED;
  }
  if (indexes_size < kPictureIndexes) return MAKI_BUFFER_TOO_SMALL;

  // Two passes, so that a refused picture leaves the caller's buffers as
  // they were: the first finds the colours or the pixel in the way.
  const Scan scan = {pixels, stride, indexed && pixels.palette_colors <= MAKI_COLORS};
  Colours colours;
  for (uint32_t row = 0; row < kHeight; ++row) {
    for (uint32_t column = 0; column < kWidth; ++column) {
      uint32_t value = 0;
      maki_status status = scan.Pixel(column, row, &value);
      if (status == MAKI_OK && !scan.keeps_palette && colours.IndexOf(value) < 0) {
        status = MAKI_TOO_MANY_COLORS;
      }
      if (status != MAKI_OK) {
        if (x != nullptr) *x = column;
        if (y != nullptr) *y = row;
        return status;
      }
    }
  }
  for (uint32_t row = 0; row < kHeight; ++row) {
    uint8_t* out = indexes + size_t{row} * kWidth;
    for (uint32_t column = 0; column < kWidth; ++column) {
      uint32_t value = 0;
      scan.Pixel(column, row, &value);
      out[column] = static_cast<uint8_t>(scan.keeps_palette ? value : colours.IndexOf(value));
    }
  }
  std::memset(palette, 0, MAKI_COLORS * 3);
  for (size_t i = 0; i < MAKI_COLORS; ++i) {
    if (scan.keeps_palette) {
      if (i < pixels.palette_colors) std::memcpy(palette[i], pixels.palette[i], 3);
    } else if (i < colours.count) {
      palette[i][0] = static_cast<uint8_t>(colours.keys[i] >> 16);
      palette[i][1] = static_cast<uint8_t>(colours.keys[i] >> 8);
      palette[i][2] = static_cast<uint8_t>(colours.keys[i]);
    }
  }
  return MAKI_OK;
}
