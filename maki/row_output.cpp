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
    // RGBA order also serves any format without a case here, so all four bytes are set.
    default:
      out[0] = red, out[1] = green, out[2] = blue, out[3] = 255;
      break;
  }
}

void WriteFourBytePairs(const uint8_t (*table)[8], const uint8_t* packed, uint8_t* out) {
  for (uint32_t x = 0; x < kRowBytes; ++x) std::memcpy(out + 8 * x, table[packed[x]], 8);
}

// A word whose first byte is lowest, as memory holds it, whatever the
// processor's byte order (the same call turns a loaded word the other way).
inline uint64_t FirstByteLowest(uint64_t word) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return __builtin_bswap64(word);
#else
  return word;
#endif
}

inline uint64_t PairWord(const uint8_t (*table)[8], uint8_t pair) {
  uint64_t word;
  std::memcpy(&word, table[pair], 8);
  return FirstByteLowest(word);
}

inline void StoreWord(uint8_t* to, uint64_t word) {
  word = FirstByteLowest(word);
  std::memcpy(to, &word, 8);
}

// Four pairs' 24 bytes as three whole words, put together from their six
// bytes each (the table's two zero bytes leave the neighbour's bytes as
// they are): fewer stores than RGBA8's four, none across a word.
void WriteThreeBytePairs(const uint8_t (*table)[8], const uint8_t* packed, uint8_t* out) {
  static_assert(kRowBytes % 4 == 0, "whole groups of four pairs");
  for (uint32_t x = 0; x < kRowBytes; x += 4, out += 24) {
    const uint64_t a = PairWord(table, packed[x]), b = PairWord(table, packed[x + 1]),
                   c = PairWord(table, packed[x + 2]), d = PairWord(table, packed[x + 3]);
    StoreWord(out, a | b << 48);
    StoreWord(out + 8, b >> 16 | c << 32);
    StoreWord(out + 16, c >> 32 | d << 16);
  }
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

RowOutput::RowOutput(maki_format format, const uint8_t* file_palette,
                     const DecodeKernels& kernels)
    : format_(format) {
  for (unsigned colour = 0; colour < 16; ++colour) {
    uint8_t bytes[4];
    ColourBytes(format, file_palette + 3 * colour, bytes);
    for (unsigned channel = 0; channel < 3; ++channel) channels_[channel][colour] = bytes[channel];
  }
  // The kernels' row writers where they have them; the pair tables serve
  // the plain C++ rows only.
  const bool three = format == MAKI_FORMAT_RGB8;
  vector_row_ = three ? kernels.three_channel_row : kernels.four_channel_row;
  if (vector_row_ != nullptr) return;
  const size_t pixel_bytes = three ? 3 : 4;
  for (unsigned pair = 0; pair < 256; ++pair) {
    uint8_t* bytes = three ? pairs_.three_bytes[pair] : pairs_.four_bytes[pair];
    bytes[6] = bytes[7] = 0;
    ColourBytes(format, file_palette + 3 * (pair >> 4), bytes);
    ColourBytes(format, file_palette + 3 * (pair & 15), bytes + pixel_bytes);
  }
}

void RowOutput::Write(const uint8_t* packed, uint8_t* out) const {
  if (vector_row_ != nullptr) {
    vector_row_(channels_, packed, out);
  } else if (format_ == MAKI_FORMAT_RGB8) {
    WriteThreeBytePairs(pairs_.three_bytes, packed, out);
  } else {
    WriteFourBytePairs(pairs_.four_bytes, packed, out);
  }
}

}  // namespace maki
