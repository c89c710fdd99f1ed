// The MAKI v1 format object. One lives on the stack of each entry call.
#pragma once

#include <cstdint>

#include "format/susie_image_format.h"

class Maki : public SusieImageFormat {
 public:
  Maki() {}

  int32_t IsSupported(const char* file_name, ByteSpan header) override;
  ResultCode GetPictureInfo(ByteSpan data, PictureInfo* info) override;
  ResultCode Decode(ByteSpan data, DibBuffer* buffer) override;

 private:
  // Calls the host's progress function, if any; true when it asks to stop.
  bool ReportStop(int32_t numerator);
  // Next flag bit from bit_cursor, most significant bit of a byte first.
  bool ReadFlagBit();
  ResultCode ExpandFlags(ByteSpan data);
  ResultCode PixelPass(DibBuffer* buffer);

  // Decoder state, meaningful only during Decode.
  const uint8_t* bit_cursor;
  uint8_t bits_left;
  const uint8_t* byte_cursor;
  int32_t variant;
  uint32_t picture_width;
  uint32_t picture_height;
  uint8_t* flag_plane;
};
