/*
 * Encodes a bottom-up 4-bit DIB as a palette PNG in memory, and decodes such a PNG into packed
 * rows, top row first. libpng reaches the buffers through callbacks: its io pointer carries a
 * Writer that appends to the output vector, or a Reader that moves a cursor over the input. A
 * libpng error after setup jumps back to the setjmp in Encode or DecodeRows, which frees the
 * libpng structs and reports failure.
 */
#include "bench/png_baseline.h"

#include <png.h>

#include <cstring>

namespace png_baseline {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
// Two pixels to a byte: 640 / 2 = 320, already a multiple of 4, so DIB rows carry no padding and
// pass to libpng unchanged.
constexpr int kRowBytes = 320;
constexpr size_t kColourTable = 40;  // BITMAPINFOHEADER, then blue, green, red, 0

struct Writer {
  std::vector<uint8_t>* out;
};

void WriteBytes(png_structp png, png_bytep bytes, png_size_t length) {
  Writer* writer = static_cast<Writer*>(png_get_io_ptr(png));
  writer->out->insert(writer->out->end(), bytes, bytes + length);
}

void FlushNothing(png_structp) {}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
};

void ReadBytes(png_structp png, png_bytep bytes, png_size_t length) {
  Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
  // `at` never exceeds `size`, so the subtraction cannot wrap. png_error does not return, so the
  // copy runs only when enough bytes remain.
  if (length > reader->size - reader->at) png_error(png, "read past the end");
  std::memcpy(bytes, reader->data + reader->at, length);
  reader->at += length;
}

}  // namespace

std::vector<uint8_t> Encode(const std::vector<uint8_t>& header_block,
                            const std::vector<uint8_t>& pixel_block) {
  std::vector<uint8_t> out;
  // The 16 palette entries of 4 bytes end at 40 + 64 = 104. The pixel block must be exactly 400 *
  // 320 = 128000 bytes, as the row loop reads all of it.
  if (header_block.size() < kColourTable + 64 ||
      pixel_block.size() != static_cast<size_t>(kHeight) * kRowBytes) {
    return out;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  Writer writer = {&out};
  png_set_write_fn(png, &writer, WriteBytes, FlushNothing);
  png_set_IHDR(png, info, kWidth, kHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    const uint8_t* entry = header_block.data() + kColourTable + 4 * i;
    palette[i].blue = entry[0];
    palette[i].green = entry[1];
    palette[i].red = entry[2];
  }
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  for (int r = 0; r < kHeight; ++r) {
    // PNG wants the top row first, which the DIB stores last: r = 0 reads row 399, at offset
    // 127680.
    png_write_row(png, pixel_block.data() + static_cast<size_t>(kHeight - 1 - r) * kRowBytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

bool DecodeRows(const std::vector<uint8_t>& encoded, uint8_t* rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  Reader reader = {encoded.data(), encoded.size(), 0};
  png_set_read_fn(png, &reader, ReadBytes);
  png_read_info(png, info);
  // Checked before any row is read, because the caller's buffer has room for just this layout.
  if (png_get_image_width(png, info) != kWidth || png_get_image_height(png, info) != kHeight ||
      png_get_bit_depth(png, info) != 4 || png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_rowbytes(png, info) != kRowBytes) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (int r = 0; r < kHeight; ++r) png_read_row(png, rows + static_cast<size_t>(r) * kRowBytes, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace png_baseline
