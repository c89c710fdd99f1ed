#include "dib/dib_buffer.h"

namespace {

// The low 8 bits of the scaled channel: products above 255 wrap.
BYTE Scaled(uint8_t value, int32_t scale) {
  return static_cast<BYTE>(static_cast<uint32_t>(value) * static_cast<uint32_t>(scale));
}

// Where a channel's byte stands in a triple: only the first two letters of
// the order are looked at, and a letter found in neither means byte 2.
int ChannelPosition(const char* order, char channel) {
  if (order[0] == channel) return 0;
  if (order[1] == channel) return 1;
  return 2;
}

}  // namespace

void DibBuffer::LoadPalette(const uint8_t* entries, int32_t count, int32_t scale) {
  RGBQUAD* table = header->bmiColors;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* entry = entries + 4 * i;
    table[i].rgbBlue = Scaled(entry[0], scale);
    table[i].rgbGreen = Scaled(entry[1], scale);
    table[i].rgbRed = Scaled(entry[2], scale);
    table[i].rgbReserved = 0;
  }
}

void DibBuffer::LoadOrderedPalette(const uint8_t* triples, const char* order,
                                   int32_t count, int32_t scale) {
  if (count <= 0) return;
  const int blue = ChannelPosition(order, 'B');
  const int red = ChannelPosition(order, 'R');
  const int green = ChannelPosition(order, 'G');
  RGBQUAD* table = header->bmiColors;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* triple = triples + 3 * i;
    table[i].rgbBlue = Scaled(triple[blue], scale);
    table[i].rgbGreen = Scaled(triple[green], scale);
    table[i].rgbRed = Scaled(triple[red], scale);
    table[i].rgbReserved = 0;
  }
}
