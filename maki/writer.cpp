#include "maki/writer.h"

#include "maki/layout.h"

namespace maki {
namespace {

constexpr size_t kPixelCount = size_t{kWidth} * kHeight;
constexpr size_t kPairCount = size_t{kRowBytes} * kHeight;
constexpr uint32_t kBlockPairs = 4;  // pixel pairs across a block
constexpr uint32_t kBlockLines = 4;  // rows down a block

uint32_t XorDistance(char variant) { return variant == 'A' ? 2 : 4; }

// The bytes the file stores for each pixel pair: the packed pair (left pixel
// in the high nibble), XORed with the pair d rows above from row d on. A
// reader rebuilds the picture by undoing this top-down, so a picture that
// repeats every d rows stores mostly zeros.
std::vector<uint8_t> StoredPairs(const WriterPicture& picture) {
  std::vector<uint8_t> packed(kPairCount);
  for (size_t i = 0; i < kPairCount; ++i) {
    packed[i] = static_cast<uint8_t>((picture.indexes[2 * i] << 4) | picture.indexes[2 * i + 1]);
  }
  const size_t above = size_t{XorDistance(picture.variant)} * kRowBytes;
  std::vector<uint8_t> stored(packed);
  for (size_t i = above; i < kPairCount; ++i) stored[i] ^= packed[i - above];
  return stored;
}

// The 4-bit row of a block's pattern: bit 3 for its leftmost pair.
uint8_t PatternNibble(const std::vector<uint8_t>& stored, uint32_t row, uint32_t first_pair) {
  uint8_t nibble = 0;
  for (uint32_t k = 0; k < kBlockPairs; ++k) {
    if (stored[size_t{row} * kRowBytes + first_pair + k] != 0) nibble |= 8 >> k;
  }
  return nibble;
}

// Lays out flag_a, flag_b and pixel_stream for the stored bytes. With
// `file` null it only counts.
RegionSizes LayRegions(const std::vector<uint8_t>& stored, std::vector<uint8_t>* file) {
  RegionSizes sizes = {};
  std::vector<uint8_t> patterns;
  for (uint32_t block_row = 0; block_row < kBlockRows; ++block_row) {
    for (uint32_t column = 0; column < kBlockColumns; ++column) {
      uint8_t nibbles[kBlockLines];
      for (uint32_t k = 0; k < kBlockLines; ++k) {
        nibbles[k] = PatternNibble(stored, block_row * kBlockLines + k, column * kBlockPairs);
      }
      if ((nibbles[0] | nibbles[1] | nibbles[2] | nibbles[3]) == 0) continue;
      ++sizes.set_blocks;
      if (file) {
        const size_t bit = size_t{block_row} * kBlockColumns + column;
        (*file)[kFlagAOffset + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
        patterns.push_back(static_cast<uint8_t>((nibbles[0] << 4) | nibbles[1]));
        patterns.push_back(static_cast<uint8_t>((nibbles[2] << 4) | nibbles[3]));
      }
    }
  }
  sizes.flag_b_bytes = 2 * sizes.set_blocks;
  if (file) file->insert(file->end(), patterns.begin(), patterns.end());

  // Row by row, pair by pair: the order in which a reader walks the flags.
  for (uint8_t byte : stored) {
    if (byte == 0) continue;
    ++sizes.pixel_stream_bytes;
    if (file) file->push_back(byte);
  }
  sizes.file_bytes = kFlagBOffset + sizes.flag_b_bytes + sizes.pixel_stream_bytes;
  return sizes;
}

}  // namespace

std::string CheckPicture(const WriterPicture& picture) {
  if (picture.indexes.size() != kPixelCount) {
    return "the picture has " + std::to_string(picture.indexes.size()) +
           " colour indexes, not 640 x 400 = 256000";
  }
  for (size_t i = 0; i < kPixelCount; ++i) {
    if (picture.indexes[i] > 15) {
      return "colour index " + std::to_string(picture.indexes[i]) + " at row " +
             std::to_string(i / kWidth) + ", column " + std::to_string(i % kWidth) +
             " is above 15";
    }
  }
  if (picture.variant != 'A' && picture.variant != 'B') {
    return "the variant must be 'A' or 'B'";
  }
  if (picture.header_text.size() > kHeaderTextBytes) {
    return "the header text has " + std::to_string(picture.header_text.size()) +
           " bytes; at most 23 reach the host";
  }
  return "";
}

RegionSizes MeasurePicture(const WriterPicture& picture) {
  if (!CheckPicture(picture).empty()) return RegionSizes{};
  return LayRegions(StoredPairs(picture), nullptr);
}

WriteResult WritePicture(const WriterPicture& picture) {
  WriteResult result;
  result.error = CheckPicture(picture);
  if (!result.ok()) return result;

  std::vector<uint8_t>& file = result.file;
  file.assign(kFlagBOffset, 0);
  for (size_t i = 0; i < kSignatureBytes; ++i) file[i] = static_cast<uint8_t>(kSignature[i]);
  file[kVariantOffset] = static_cast<uint8_t>(picture.variant);
  file[kVariantOffset + 1] = ' ';
  for (size_t i = 0; i < picture.header_text.size(); ++i) {
    file[kHeaderTextOffset + i] = static_cast<uint8_t>(picture.header_text[i]);
  }
  if (picture.double_width) file[kDensityOffset] = 1;
  for (size_t i = 0; i < kPaletteColors; ++i) {
    file[kPaletteOffset + 3 * i + 0] = picture.palette[i].green;
    file[kPaletteOffset + 3 * i + 1] = picture.palette[i].red;
    file[kPaletteOffset + 3 * i + 2] = picture.palette[i].blue;
  }
  LayRegions(StoredPairs(picture), &file);
  return result;
}

}  // namespace maki
