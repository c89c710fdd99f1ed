/*
 * Lays out the module's DIB in two ways: as top-down rows and a palette for a PNG, or unchanged
 * behind a file header as a BMP. Both functions copy by fixed sizes and test none, so the DIB must
 * have passed DecodeWithModule's check first.
 */
#include "tools/mki/dib_output.h"

#include <cstring>

#include "dib/dib_buffer.h"
#include "maki/layout.h"
#include "platform/win32.h"

namespace mki_tool {
namespace {

constexpr int32_t kDepth = 4;
constexpr size_t kColours = 16;

size_t RowBytes() { return static_cast<size_t>(DibBuffer::RowBytes(maki::kWidth, kDepth)); }

size_t HeaderBytes() { return sizeof(BITMAPINFOHEADER) + kColours * sizeof(RGBQUAD); }

}  // namespace

// DecodeWithModule has checked the shape: 640 x 400, 4 bits, bottom-up.
PackedPicture PictureFromDib(const ModuleDib& dib) {
  PackedPicture picture;
  picture.width = maki::kWidth;
  picture.height = maki::kHeight;
  const uint8_t* table = dib.header.data() + sizeof(BITMAPINFOHEADER);
  for (size_t i = 0; i < kColours; ++i) {
    const uint8_t* quad = table + i * sizeof(RGBQUAD);  // blue, green, red, 0
    picture.palette[i] = Colour{quad[2], quad[1], quad[0]};
  }
  // DIB rows are padded to 4 bytes and PNG rows to one. At 640 pixels both are 320 bytes, but the
  // two steps are kept apart.
  const size_t stride = RowBytes();
  const size_t png_row = (picture.width + 1) / 2;
  picture.rows.resize(png_row * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // Row 0 of the PNG comes from row 399 of the bottom-up DIB.
    const uint8_t* source = dib.pixels.data() + size_t{picture.height - 1 - y} * stride;
    std::memcpy(picture.rows.data() + y * png_row, source, png_row);
  }
  return picture;
}

std::vector<uint8_t> BmpFromDib(const ModuleDib& dib) {
  const size_t pixel_bytes = RowBytes() * maki::kHeight;
  BITMAPFILEHEADER file_header = {};
  file_header.bfType = 0x4D42;  // "BM"
  // 14 + 40 + 64 = 118 bytes before the pixels; with 128000 bytes of pixels the file has 128118.
  file_header.bfOffBits = static_cast<DWORD>(sizeof file_header + HeaderBytes());
  file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits + pixel_bytes);

  std::vector<uint8_t> file(file_header.bfSize);
  std::memcpy(file.data(), &file_header, sizeof file_header);
  std::memcpy(file.data() + sizeof file_header, dib.header.data(), HeaderBytes());
  std::memcpy(file.data() + file_header.bfOffBits, dib.pixels.data(), pixel_bytes);
  return file;
}

}  // namespace mki_tool
