#include "maki/row_output.h"

#include <cstring>

#include "maki/layout.h"

namespace maki {

namespace {

// One colour's channel bytes in the output order, from its GRB triple.
void ColourBytes(maki_format format, const uint8_t* triple, uint8_t* out) {
  const uint8_t green = triple[0], red = triple[1], blue = triple[2];
  switch (format) {
    case MAKI_FORMAT_BGRA8:
      out[0] = blue, out[1] = green, out[2] = red, out[3] = 255;
      break;
    case MAKI_FORMAT_RGB8:
      out[0] = red, out[1] = green, out[2] = blue;
      break;
    default:
      out[0] = red, out[1] = green, out[2] = blue, out[3] = 255;
      break;
  }
}

template <size_t kPairBytes>
void WritePairs(const uint8_t (*table)[kPairBytes], const uint8_t* packed, uint8_t* out) {
  for (uint32_t x = 0; x < kRowBytes; ++x) std::memcpy(out + kPairBytes * x, table[packed[x]], kPairBytes);
}

}  // namespace

size_t RowBytes(int format) {
  switch (format) {
    case MAKI_FORMAT_PACKED4: return kWidth / 2;
    case MAKI_FORMAT_INDEX8: return kWidth;
    case MAKI_FORMAT_RGBA8: return 4 * kWidth;
    case MAKI_FORMAT_RGB8: return 3 * kWidth;
    case MAKI_FORMAT_BGRA8: return 4 * kWidth;
  }
  return 0;
}

RowOutput::RowOutput(maki_format format, const uint8_t* file_palette)
    : format_(format), vectors_(ActiveKernelSet()) {
  for (unsigned colour = 0; colour < 16; ++colour) {
    uint8_t bytes[4];
    ColourBytes(format, file_palette + 3 * colour, bytes);
    for (unsigned channel = 0; channel < 3; ++channel) channels_[channel][colour] = bytes[channel];
  }
  // The pair tables serve the plain C++ rows only.
  if (format == MAKI_FORMAT_PACKED4 || vectors_ != KernelSet::kPortable) return;
  const size_t pixel_bytes = format == MAKI_FORMAT_RGB8 ? 3 : 4;
  for (unsigned pair = 0; pair < 256; ++pair) {
    const unsigned left = pair >> 4, right = pair & 15;
    switch (format) {
      case MAKI_FORMAT_INDEX8:
        pairs_.one_byte[pair][0] = static_cast<uint8_t>(left);
        pairs_.one_byte[pair][1] = static_cast<uint8_t>(right);
        break;
      case MAKI_FORMAT_RGB8:
        ColourBytes(format, file_palette + 3 * left, pairs_.three_bytes[pair]);
        ColourBytes(format, file_palette + 3 * right, pairs_.three_bytes[pair] + pixel_bytes);
        break;
      default:
        ColourBytes(format, file_palette + 3 * left, pairs_.four_bytes[pair]);
        ColourBytes(format, file_palette + 3 * right, pairs_.four_bytes[pair] + pixel_bytes);
        break;
    }
  }
}

void RowOutput::Write(const uint8_t* packed, uint8_t* out) const {
#if MKI_SSSE3_KERNELS
  if (vectors_ != KernelSet::kPortable) {
    auto index_row = WriteIndexRowSsse3;
    auto three_channel_row = WriteThreeChannelRowSsse3;
    auto four_channel_row = WriteFourChannelRowSsse3;
#if MKI_AVX_KERNELS
    if (vectors_ >= KernelSet::kAvx2) {
      index_row = WriteIndexRowAvx2;
      three_channel_row = WriteThreeChannelRowAvx2;
      four_channel_row = WriteFourChannelRowAvx2;
    }
#endif
    switch (format_) {
      case MAKI_FORMAT_INDEX8: index_row(packed, out); return;
      case MAKI_FORMAT_RGB8: three_channel_row(channels_, packed, out); return;
      case MAKI_FORMAT_RGBA8:
      case MAKI_FORMAT_BGRA8: four_channel_row(channels_, packed, out); return;
      default: break;
    }
  }
#endif
  switch (format_) {
    case MAKI_FORMAT_PACKED4: std::memcpy(out, packed, kRowBytes); break;
    case MAKI_FORMAT_INDEX8: WritePairs<2>(pairs_.one_byte, packed, out); break;
    case MAKI_FORMAT_RGB8: WritePairs<6>(pairs_.three_bytes, packed, out); break;
    default: WritePairs<8>(pairs_.four_bytes, packed, out); break;
  }
}

}  // namespace maki
