/*
 * Decodes in two passes over one input. ExpandFlags turns flag bits and pattern bytes into
 * flag_plane, one bit per output byte, and PixelPass reads that plane as its own bit stream.
 * byte_cursor carries over, since pixel bytes start where the last pattern byte ended, so the
 * order of the passes is fixed. Either pass ends early when ReportStop says so.
 */
#include "tests/common/reference_decoder.h"

#include <cstring>

#include "dib/dib_buffer.h"
#include "maki/layout.h"
#include "maki/signature.h"
#include "platform/heap.h"
#include "tests/common/picture_oracle.h"

namespace {

constexpr int32_t kProgressStep = 8;

}  // namespace

int32_t ReferenceMaki::IsSupported(const char* file_name, ByteSpan header) {
  Maki maki;
  return maki.IsSupported(file_name, header);
}

ResultCode ReferenceMaki::GetPictureInfo(ByteSpan data, PictureInfo* info) {
  Maki maki;
  return maki.GetPictureInfo(data, info);
}

bool ReferenceMaki::ReportStop(int32_t numerator) {
  if (progress_callback == nullptr) return false;
  return progress_callback(numerator, progress_total, progress_data) != 0;
}

// Bits come top first. A fresh cursor has bits_left 8, so the first call yields bit 7 without
// moving; after bit 0 the next call steps to the following byte.
bool ReferenceMaki::ReadFlagBit() {
  if (bits_left == 0) {
    ++bit_cursor;
    bits_left = 7;
  } else {
    --bits_left;
  }
  return (*bit_cursor >> bits_left) & 1;
}

ResultCode ReferenceMaki::Decode(ByteSpan data, DibBuffer* buffer) {
  // The picture's length by the test oracle's rule, counted bit by bit
  // apart from the codec's own count.
  if (!maki::HasSignature(data) || picture_oracle::PictureBytes(data.data, data.size) == 0) {
    return kNotMakiPicture;
  }

  variant = static_cast<int32_t>(data.data[maki::kVariantOffset]) - 'A';
  picture_width = maki::kWidth;
  picture_height = maki::kHeight;

  if (!buffer->Create(maki::kWidth, maki::kHeight, 4, kNoPalette)) return kOutOfMemory;
  if (buffer->pixels == nullptr) return kOutOfMemory;
  buffer->LoadOrderedPalette(data.data + maki::kPaletteOffset, "GRB",
                             maki::kPaletteColors, 1);

  flag_plane = static_cast<uint8_t*>(heap::Allocate(maki::kFlagPlaneBytes));
  if (flag_plane == nullptr) return kOutOfMemory;
  // ExpandFlags writes nothing for a clear flag and ORs in the low nibbles, so both need zeros
  // here.
  std::memset(flag_plane, 0, maki::kFlagPlaneBytes);

  ResultCode result = ExpandFlags(data);
  if (result == kSuccess) result = PixelPass(buffer);

  heap::Release(flag_plane);
  flag_plane = nullptr;
  return result;
}

ResultCode ReferenceMaki::ExpandFlags(ByteSpan data) {
  bit_cursor = data.data + maki::kFlagAOffset;
  bits_left = 8;
  byte_cursor = data.data + maki::kFlagBOffset;
  // For 400 rows the total is 500 / 8 = 62; PixelPass starts at 100 / 8 = 12 and ends on 62.
  progress_total = (picture_height + 100) / kProgressStep;

  constexpr uint32_t kRow = maki::kFlagPlaneRowBytes;
  for (uint32_t block_row = 0; block_row < maki::kBlockRows; ++block_row) {
    if (block_row % kProgressStep == 0 && ReportStop(block_row / kProgressStep)) {
      return kStopped;
    }
    uint8_t* target = flag_plane + 4 * block_row * kRow;
    for (uint32_t column = 0; column < kRow; ++column, ++target) {
      // One plane byte spans two blocks: the left fills the high nibbles of four rows, the right
      // the low ones. The left goes first because it assigns where the right ORs.
      if (ReadFlagBit()) {
        const uint8_t b0 = byte_cursor[0], b1 = byte_cursor[1];
        byte_cursor += 2;
        target[0] = b0 & 0xF0;
        target[kRow] = static_cast<uint8_t>(b0 << 4);
        target[2 * kRow] = b1 & 0xF0;
        target[3 * kRow] = static_cast<uint8_t>(b1 << 4);
      }
      if (ReadFlagBit()) {
        const uint8_t e0 = byte_cursor[0], e1 = byte_cursor[1];
        byte_cursor += 2;
        target[0] |= e0 >> 4;
        target[kRow] |= e0 & 0x0F;
        target[2 * kRow] |= e1 >> 4;
        target[3 * kRow] |= e1 & 0x0F;
      }
    }
  }
  return kSuccess;
}

ResultCode ReferenceMaki::PixelPass(DibBuffer* buffer) {
  bit_cursor = flag_plane;
  bits_left = 8;
  const uint32_t distance = static_cast<uint32_t>(2 * variant + 2);
  const uint32_t row_bytes = picture_width / 2;
  // Rows are stored bottom up, so picture row 0 is last in memory and earlier rows lie at higher
  // addresses. Variant 0 looks back 2 rows, variant 1 looks back 4.
  uint8_t* row = buffer->pixels + (picture_height - 1) * row_bytes;

  for (uint32_t r = 0; r < picture_height; ++r, row -= row_bytes) {
    if (r % kProgressStep == 0 && ReportStop((r + 100) / kProgressStep)) return kStopped;
    const bool xor_above = r >= distance;
    const uint8_t* above = xor_above ? row + static_cast<size_t>(distance) * row_bytes : row;
    for (uint32_t x = 0; x < row_bytes; ++x) {
      // Without a flag the byte keeps its zero from Create, and the XOR then copies the byte from
      // the row above.
      if (ReadFlagBit()) row[x] = *byte_cursor++;
      if (xor_above) row[x] ^= above[x];
    }
  }
  ReportStop((picture_height + 100) / kProgressStep);
  return kSuccess;
}
