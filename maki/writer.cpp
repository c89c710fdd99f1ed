#include "maki/writer.h"

#include <cstring>

#include "maki/layout.h"
#include "maki/struct_size.h"

namespace maki {
namespace {

constexpr uint32_t kBlockPairs = 4;  // pixel pairs across a block
constexpr uint32_t kBlockLines = 4;  // rows down a block
constexpr size_t kFlagBLengthOffset = 32;
constexpr size_t kDisplayRectangleOffset = 40;

// The caller's indexes, read in place.
struct Indexes {
  const uint8_t* first;
  size_t stride;
  uint32_t distance;  // rows between a row and the one it is XORed with

  // The packed pair (left pixel in the high nibble).
  uint8_t Packed(uint32_t row, uint32_t pair) const {
    const uint8_t* pixels = first + row * stride + 2 * pair;
    return static_cast<uint8_t>((pixels[0] << 4) | pixels[1]);
  }

  // The byte the file stores for a pair: the packed pair XORed with the
  // pair `distance` rows above from that row on. A reader rebuilds the
  // picture by undoing this top-down, so a picture that repeats every
  // `distance` rows stores mostly zeros.
  uint8_t Stored(uint32_t row, uint32_t pair) const {
    const uint8_t packed = Packed(row, pair);
    return row < distance ? packed : static_cast<uint8_t>(packed ^ Packed(row - distance, pair));
  }

  // The 4-bit row of a block's pattern: bit 3 for its leftmost pair.
  uint8_t PatternNibble(uint32_t row, uint32_t first_pair) const {
    uint8_t nibble = 0;
    for (uint32_t k = 0; k < kBlockPairs; ++k) {
      if (Stored(row, first_pair + k) != 0) nibble |= 8 >> k;
    }
    return nibble;
  }
};

// The picture's one set of checks, in the order the statuses are documented.
maki_status Check(const maki_picture* picture) {
  if (picture == nullptr || picture->indexes == nullptr) return MAKI_BAD_ARGUMENT;
  if (picture->stride != 0 && picture->stride < kWidth) return MAKI_BAD_ARGUMENT;
  if (picture->text == nullptr && picture->text_length != 0) return MAKI_BAD_ARGUMENT;
  const size_t stride = picture->stride == 0 ? kWidth : picture->stride;
  for (uint32_t y = 0; y < kHeight; ++y) {
    const uint8_t* row = picture->indexes + y * stride;
    for (uint32_t x = 0; x < kWidth; ++x) {
      if (row[x] > 15) return MAKI_BAD_INDEX;
    }
  }
  if (picture->variant != 'A' && picture->variant != 'B') return MAKI_BAD_VARIANT;
  if (picture->text_length > kHeaderTextBytes) return MAKI_TEXT_TOO_LONG;
  return MAKI_OK;
}

Indexes IndexesOf(const maki_picture& picture) {
  return {picture.indexes, picture.stride == 0 ? size_t{kWidth} : picture.stride,
          picture.variant == 'A' ? 2u : 4u};
}

// Calls block(block_row, column, nibbles) for every block with a flag, in
// flag_a bit order.
template <typename Visit>
void ForEachSetBlock(const Indexes& indexes, Visit&& block) {
  for (uint32_t block_row = 0; block_row < kBlockRows; ++block_row) {
    for (uint32_t column = 0; column < kBlockColumns; ++column) {
      uint8_t nibbles[kBlockLines];
      for (uint32_t k = 0; k < kBlockLines; ++k) {
        nibbles[k] = indexes.PatternNibble(block_row * kBlockLines + k, column * kBlockPairs);
      }
      if ((nibbles[0] | nibbles[1] | nibbles[2] | nibbles[3]) != 0) {
        block(block_row, column, nibbles);
      }
    }
  }
}

// Calls pair(stored) for every nonzero stored byte, row by row, pair by
// pair: the order in which a reader walks the flags.
template <typename Visit>
void ForEachFlaggedPair(const Indexes& indexes, Visit&& pair) {
  for (uint32_t row = 0; row < kHeight; ++row) {
    for (uint32_t p = 0; p < kRowBytes; ++p) {
      const uint8_t stored = indexes.Stored(row, p);
      if (stored != 0) pair(stored);
    }
  }
}

// A pair has a pixel_stream byte exactly when its pattern bit is set, and
// every pair lies in one block: the stream is as long as the set bits of
// the set blocks' nibbles.
RegionSizes Measure(const Indexes& indexes) {
  RegionSizes sizes = {};
  ForEachSetBlock(indexes, [&](uint32_t, uint32_t, const uint8_t* nibbles) {
    ++sizes.set_blocks;
    for (uint32_t k = 0; k < kBlockLines; ++k) {
      for (uint8_t bits = nibbles[k]; bits != 0; bits &= bits - 1) ++sizes.pixel_stream_bytes;
    }
  });
  sizes.flag_b_bytes = 2 * sizes.set_blocks;
  sizes.file_bytes = kFlagBOffset + sizes.flag_b_bytes + sizes.pixel_stream_bytes;
  return sizes;
}

void PutBigEndian16(uint8_t* at, size_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

void WriteHeader(const maki_picture& picture, const RegionSizes& sizes, uint8_t* out) {
  std::memset(out, 0, kFlagBOffset);
  std::memcpy(out, kSignature, kSignatureBytes);
  out[kVariantOffset] = static_cast<uint8_t>(picture.variant);
  out[kVariantOffset + 1] = ' ';
  if (picture.text_length != 0) {
    std::memcpy(out + kHeaderTextOffset, picture.text, picture.text_length);
  }
  PutBigEndian16(out + kFlagBLengthOffset, sizes.flag_b_bytes);
  // The extension flags' high byte and the rectangle's start stay zero.
  out[kDensityOffset] = picture.double_width ? 1 : 0;
  PutBigEndian16(out + kDisplayRectangleOffset + 4, kWidth);
  PutBigEndian16(out + kDisplayRectangleOffset + 6, kHeight);
  for (size_t i = 0; i < kPaletteColors; ++i) {
    out[kPaletteOffset + 3 * i + 0] = picture.palette[i][1];
    out[kPaletteOffset + 3 * i + 1] = picture.palette[i][0];
    out[kPaletteOffset + 3 * i + 2] = picture.palette[i][2];
  }
}

void WriteRegions(const Indexes& indexes, uint8_t* out) {
  uint8_t* pattern = out + kFlagBOffset;
  ForEachSetBlock(indexes, [&](uint32_t block_row, uint32_t column, const uint8_t* nibbles) {
    const size_t bit = size_t{block_row} * kBlockColumns + column;
    out[kFlagAOffset + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    *pattern++ = static_cast<uint8_t>((nibbles[0] << 4) | nibbles[1]);
    *pattern++ = static_cast<uint8_t>((nibbles[2] << 4) | nibbles[3]);
  });
  // The stream follows the last pattern.
  uint8_t* stream = pattern;
  ForEachFlaggedPair(indexes, [&](uint8_t stored) { *stream++ = stored; });
}

}  // namespace

maki_status MeasurePicture(const maki_picture* picture, RegionSizes* sizes) {
  if (sizes == nullptr) return MAKI_BAD_ARGUMENT;
  *sizes = RegionSizes{};
  const maki_status status = Check(picture);
  if (status != MAKI_OK) return status;
  *sizes = Measure(IndexesOf(*picture));
  return MAKI_OK;
}

}  // namespace maki

maki_status maki_encoded_size(const maki_picture* given, size_t* size) {
  if (size == nullptr) return MAKI_BAD_ARGUMENT;
  maki_picture received;
  const maki_picture* picture = given != nullptr && maki::Receive(*given, &received) ? &received : nullptr;
  maki::RegionSizes sizes;
  const maki_status status = maki::MeasurePicture(picture, &sizes);
  *size = sizes.file_bytes;
  return status;
}

maki_status maki_encode(const maki_picture* given, uint8_t* out, size_t out_size,
                        size_t* written) {
  if (written == nullptr || out == nullptr) return MAKI_BAD_ARGUMENT;
  *written = 0;
  maki_picture received;
  const maki_picture* picture = given != nullptr && maki::Receive(*given, &received) ? &received : nullptr;
  maki::RegionSizes sizes;
  const maki_status status = maki::MeasurePicture(picture, &sizes);
  if (status != MAKI_OK) return status;
  if (sizes.file_bytes > out_size) return MAKI_BUFFER_TOO_SMALL;
  const maki::Indexes indexes = maki::IndexesOf(*picture);
  maki::WriteHeader(*picture, sizes, out);
  maki::WriteRegions(indexes, out);
  *written = sizes.file_bytes;
  return MAKI_OK;
}
