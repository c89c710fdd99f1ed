#include "maki/picture_length.h"

#include "maki/decode_kernels.h"
#include "maki/layout.h"

namespace maki {

namespace {

// Up to 17,000 bytes are counted before every decode: the decoder's kernels
// count them a vector at a time.
size_t SetBits(const uint8_t* bytes, size_t count) {
  return KernelsOf(ActiveKernelSet()).count_set_bits(bytes, count);
}

}  // namespace

size_t NeededBytes(ByteSpan data) {
  if (data.data == nullptr || data.size < kFlagBOffset) return kFlagBOffset;
  const size_t patterns = SetBits(data.data + kFlagAOffset, kFlagABytes);
  const size_t pixel_stream_offset = kFlagBOffset + 2 * patterns;
  if (data.size < pixel_stream_offset) return pixel_stream_offset;
  return pixel_stream_offset + SetBits(data.data + kFlagBOffset, 2 * patterns);
}

size_t PictureLength(ByteSpan data) {
  const size_t length = NeededBytes(data);
  return data.size < length ? 0 : length;
}

}  // namespace maki
