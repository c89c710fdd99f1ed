/*
 * Turns a decoded picture into the bytes of a finished output file, held in memory. A BMP is laid
 * out here field by field; a PNG goes to the PNG writers, with the header text prepared as chunks.
 * The wanted size decides between the palette PNG, which keeps the packed rows as they are, and an
 * RGB one made from a scaled copy.
 */
#include "converter/picture_output.h"

#include <cstring>

#include "converter/header_text.h"
#include "converter/picture_scaling.h"

namespace mki_tool {
namespace {

constexpr uint32_t kFileHeaderBytes = 14;
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kColourTableBytes = 16 * 4;
constexpr uint32_t kPelsPerMeter = 2834;  // 72 per inch
// The compression level for thumbnails, unless one is asked for: written
// once and read a few times, a thumbnail gains more from a fast write than
// from the last few percent of its size.
constexpr int kThumbnailPngLevel = 1;

// Low byte first, as BMP stores numbers. It writes over existing bytes and does not grow the
// vector, which must already reach past at + 1.
void Put16(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  (*out)[at] = static_cast<uint8_t>(value);
  (*out)[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The low half goes first: 128118, or 0x1F476, becomes 76 F4 01 00.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  Put16(out, at, value & 0xFFFF);
  Put16(out, at + 2, value >> 16);
}

}  // namespace

std::string HexBytes(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  // Unsigned, because a byte from 0x80 up in a signed char would be negative and b >> 4 would
  // index before the digits.
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::vector<PngText> HeaderTextChunks(const std::string& text) {
  if (text.empty()) return {};
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  return {PngText{kTitleKeyword, HeaderTextToUtf8(bytes, text.size()), true},
          PngText{kRawTextKeyword, HexBytes(text), false}};
}

std::vector<uint8_t> BmpFile(const PackedPicture& picture) {
  // BMP rows are padded to a multiple of four bytes: 640 pixels give 320 bytes as they are, while
  // 5 pixels give 3, padded to 4.
  const uint32_t stride = ((picture.width + 1) / 2 + 3) & ~3u;
  const uint32_t offset = kFileHeaderBytes + kInfoHeaderBytes + kColourTableBytes;
  // The zero fill also supplies what is not set below: the reserved fields, compression 0 for
  // plain rows, a colour count of 0 for all 16, and the row padding. A 640 x 400 picture takes 118
  // + 128000 bytes.
  std::vector<uint8_t> file(offset + size_t{stride} * picture.height, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(&file, 2, static_cast<uint32_t>(file.size()));
  Put32(&file, 10, offset);
  size_t at = kFileHeaderBytes;
  Put32(&file, at, kInfoHeaderBytes);
  Put32(&file, at + 4, picture.width);
  Put32(&file, at + 8, picture.height);  // positive: bottom-up
  Put16(&file, at + 12, 1);              // planes
  Put16(&file, at + 14, 4);              // bits a pixel
  Put32(&file, at + 24, kPelsPerMeter);
  Put32(&file, at + 28, kPelsPerMeter);
  at += kInfoHeaderBytes;
  for (const Colour& c : picture.palette) {  // blue, green, red, 0
    file[at++] = c.blue;
    file[at++] = c.green;
    file[at++] = c.red;
    file[at++] = 0;
  }
  // The source rows are unpadded, so they advance by this length and not by the stride.
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  for (uint32_t y = 0; y < picture.height; ++y) {
    // The top row goes last: with 400 rows, y = 0 lands in file row 399.
    std::memcpy(file.data() + offset + size_t{picture.height - 1 - y} * stride,
                picture.rows.data() + y * row_bytes, row_bytes);
  }
  return file;
}

std::vector<uint8_t> OutputFile(const DecodedPicture& picture, OutputFormat format, uint32_t box,
                                std::string* error, int png_level) {
  // A BMP ignores the box and the level, carries no header text and leaves *error untouched.
  if (format == OutputFormat::kBmp) return BmpFile(picture.pixels);
  const std::vector<PngText> texts = HeaderTextChunks(picture.text);
  // A box of 0 becomes the picture's own width; being wider than high, a 640 x 400 picture fits in
  // that unscaled.
  const PictureSize size = SizeToFit(picture.pixels.width, picture.pixels.height,
                                     box == 0 ? picture.pixels.width : box);
  if (size.width == picture.pixels.width && size.height == picture.pixels.height) {
    return WritePalettePng(picture.pixels, texts, error, png_level);
  }
  // A level passed explicitly as kDefaultPngLevel cannot be told from none given, so it also
  // becomes the thumbnail level.
  return WriteRgbPng(ScaleDown(picture.pixels, size), texts, error,
                     png_level == kDefaultPngLevel ? kThumbnailPngLevel : png_level);
}

}  // namespace mki_tool
