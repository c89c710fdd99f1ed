#include "maki/picture_length.h"

#include "maki/layout.h"

namespace maki {

namespace {

size_t SetBits(const uint8_t* bytes, size_t count) {
  size_t bits = 0;
  for (size_t i = 0; i < count; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

}  // namespace

size_t PictureLength(ByteSpan data) {
  if (data.size < kFlagBOffset) return 0;
  const size_t patterns = SetBits(data.data + kFlagAOffset, kFlagABytes);
  const size_t pixel_stream_offset = kFlagBOffset + 2 * patterns;
  if (data.size < pixel_stream_offset) return 0;
  const size_t length =
      pixel_stream_offset + SetBits(data.data + kFlagBOffset, 2 * patterns);
  return data.size < length ? 0 : length;
}

}  // namespace maki
