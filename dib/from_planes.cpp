#include <cstddef>

#include "dib/dib_buffer.h"

namespace {

// Every plane row is one 640-pixel screen line, whatever the picture's width.
constexpr int32_t kPlanePitch = 80;
constexpr int32_t kPlaneWidth = 8 * kPlanePitch;

int PlaneBit(const uint8_t* plane, ptrdiff_t row_start, int32_t x) {
  return (plane[row_start + x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace

int32_t DibBuffer::FromPlanes(const uint8_t* palette_entries, int32_t width, int32_t height,
                              const uint8_t* plane0, const uint8_t* plane1,
                              const uint8_t* plane2, const uint8_t* plane3) {
  // Pixels from x = 640 on would come from the next plane row, and past the
  // plane's end on the last row: such widths are refused before anything is
  // allocated or read.
  if (width > kPlaneWidth) return 0;
  if (Create(width, height, 4, palette_entries == nullptr ? kEightColors : kNoPalette) == 0) {
    return 0;
  }

  if (palette_entries != nullptr) {
    const int32_t colors = plane3 == nullptr ? 8 : 16;
    RGBQUAD* table = header->bmiColors;
    for (int32_t i = 0; i < colors; ++i) {
      const uint8_t* entry = palette_entries + 4 * i;
      table[i].rgbBlue = entry[0];
      table[i].rgbGreen = entry[1];
      table[i].rgbRed = entry[2];
      table[i].rgbReserved = 0;
    }
  }

  for (int32_t y = 0; y < height; ++y) {
    const ptrdiff_t plane_row = static_cast<ptrdiff_t>(kPlanePitch) * y;
    uint8_t* row = pixels + static_cast<ptrdiff_t>(height - 1 - y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      int value = PlaneBit(plane0, plane_row, x) | (PlaneBit(plane1, plane_row, x) << 1) |
                  (PlaneBit(plane2, plane_row, x) << 2);
      if (plane3 != nullptr) value |= PlaneBit(plane3, plane_row, x) << 3;
      // Left pixel of a pair in the high nibble.
      uint8_t& target = row[x / 2];
      target = static_cast<uint8_t>(x % 2 == 0 ? (target & 0x0F) | (value << 4)
                                               : (target & 0xF0) | value);
    }
  }
  return -1;
}
