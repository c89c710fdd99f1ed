// The questions answered from the header alone: is it a picture, what does
// it say about itself, how long is it.
#include <cstring>

#include "maki/layout.h"
#include "maki/maki.h"
#include "maki/picture_length.h"
#include "maki/enum_value.h"
#include "maki/row_output.h"
#include "maki/signature.h"
#include "maki/struct_size.h"

int maki_probe(const uint8_t* data, size_t size) {
  return data != nullptr && maki::HasSignature({data, size}) ? 1 : 0;
}

size_t maki_needed_bytes(const uint8_t* data, size_t size) {
  return maki::NeededBytes({data, size});
}

size_t maki_row_bytes(maki_format format) { return maki::RowBytes(maki::EnumValue(format)); }

// Every MAKI v1 picture is 640 by 400 in 16 colours; bit 0 of byte 39 marks
// one drawn for a screen of double-width pixels, shown as 640 by 200.
maki_status maki_get_info(const uint8_t* data, size_t size, maki_info* info) {
  if (data == nullptr || info == nullptr || !maki::KnownSize<maki_info>(info->struct_size)) {
    return MAKI_BAD_ARGUMENT;
  }
  if (!maki::HasSignature({data, size})) return MAKI_NOT_MAKI;
  if (size < maki::kInfoBytes) return MAKI_TRUNCATED;

  maki_info filled = {};
  filled.x_density = (data[maki::kDensityOffset] & 1) ? 2 : 1;
  filled.y_density = 1;
  filled.width = maki::kWidth;
  filled.height = maki::kHeight / filled.x_density;
  filled.depth = 4;
  filled.variant = static_cast<char>(data[maki::kVariantOffset]);
  std::memcpy(filled.text, data + maki::kHeaderTextOffset, maki::kHeaderTextBytes);
  while (filled.text_length < maki::kHeaderTextBytes && filled.text[filled.text_length] != 0) {
    ++filled.text_length;
  }
  // The file keeps each colour as green, red, blue.
  for (size_t i = 0; i < maki::kPaletteColors && size >= maki::kPaletteOffset + 3 * (i + 1); ++i) {
    const uint8_t* triple = data + maki::kPaletteOffset + 3 * i;
    filled.palette[i][0] = triple[1];
    filled.palette[i][1] = triple[0];
    filled.palette[i][2] = triple[2];
  }
  filled.picture_bytes = maki::NeededBytes({data, size});
  filled.complete = filled.picture_bytes <= size;
  maki::Hand(filled, info);
  return MAKI_OK;
}
