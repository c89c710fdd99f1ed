/*
 * Copies a rectangle out of a picture packed two pixels to a byte. CopyPacked4Pixels checks the
 * rectangle, the stride and the buffer size in that order before CopyRow handles each row, so a
 * refused call writes nothing. CopyRow moves whole bytes when the left edge is even; otherwise
 * each output byte joins nibbles of two source bytes through PixelAt.
 */
#include "wic/pixel_copy.h"

#include <cstring>

namespace mki_wic {
namespace {

uint8_t PixelAt(const uint8_t* row, int x) {
  const uint8_t pair = row[x / 2];
  return (x % 2 == 0) ? static_cast<uint8_t>(pair >> 4) : static_cast<uint8_t>(pair & 0x0f);
}

// One row of `count` pixels from pixel `x` of `source`, repacked so that
// pixel x lands in the high nibble of out[0].
void CopyRow(const uint8_t* source, int x, int count, uint8_t* out) {
  if (x % 2 == 0) {
    std::memcpy(out, source + x / 2, static_cast<size_t>(count / 2));
    // With x 2 and count 3, byte 1 is copied whole and the last pixel is the high half of byte 2.
    if (count % 2 != 0) out[count / 2] = static_cast<uint8_t>(source[(x + count) / 2] & 0xf0);
    return;
  }
  for (int i = 0; i + 1 < count; i += 2) {
    out[i / 2] = static_cast<uint8_t>(PixelAt(source, x + i) << 4 | PixelAt(source, x + i + 1));
  }
  if (count % 2 != 0) out[count / 2] = static_cast<uint8_t>(PixelAt(source, x + count - 1) << 4);
}

}  // namespace

HRESULT CopyPacked4Pixels(const uint8_t* pixels, int width, int height, size_t pixels_stride,
                          const WICRect* rect, UINT stride, UINT buffer_size, BYTE* buffer) {
  if (buffer == nullptr) return E_INVALIDARG;
  const WICRect whole = {0, 0, width, height};
  const WICRect& area = rect != nullptr ? *rect : whole;
  // In 64 bits: X + Width cannot wrap whatever the caller passes.
  if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
      int64_t{area.X} + area.Width > width || int64_t{area.Y} + area.Height > height) {
    return E_INVALIDARG;
  }
  if (area.Width == 0 || area.Height == 0) return S_OK;

  const uint64_t row_bytes = (uint64_t{static_cast<uint32_t>(area.Width)} + 1) / 2;
  if (stride < row_bytes) return E_INVALIDARG;
  // The last row needs its pixels only, not a full stride: 5 by 3 pixels at stride 8 take 8 * 2 +
  // 3 = 19 bytes. The return for an empty rectangle keeps Height - 1 from going negative.
  const uint64_t needed = uint64_t{stride} * static_cast<uint32_t>(area.Height - 1) + row_bytes;
  if (needed > buffer_size) return WINCODEC_ERR_INSUFFICIENTBUFFER;

  for (int row = 0; row < area.Height; ++row) {
    CopyRow(pixels + static_cast<size_t>(area.Y + row) * pixels_stride, area.X, area.Width,
            buffer + static_cast<size_t>(row) * stride);
  }
  return S_OK;
}

}  // namespace mki_wic
