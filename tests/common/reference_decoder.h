// The straightforward reading of a MAKI v1 picture, kept beside the fast
// decoder so that tests, the differential fuzzer and the benchmarks can hold
// Maki::Decode to it byte for byte: one flag bit at a time, one pixel pair at
// a time, exactly as the layout reads. It is slow on purpose and must stay
// obviously right; never speed it up.
//
// It goes through the same DibBuffer and heap as Maki, so allocation faults,
// progress reports and stops can be compared as well as the DIBs.
#pragma once

#include <cstdint>

#include "format/maki_format.h"
#include "format/susie_image_format.h"

class ReferenceMaki : public SusieImageFormat {
 public:
  ReferenceMaki() {}

  // Only the decode is kept; the other operations are Maki's.
  int32_t IsSupported(const char* file_name, ByteSpan header) override;
  ResultCode GetPictureInfo(ByteSpan data, PictureInfo* info) override;
  ResultCode Decode(ByteSpan data, DibBuffer* buffer) override;

 private:
  bool ReportStop(int32_t numerator);
  bool ReadFlagBit();
  ResultCode ExpandFlags(ByteSpan data);
  ResultCode PixelPass(DibBuffer* buffer);

  int32_t progress_total;
  const uint8_t* bit_cursor;
  uint8_t bits_left;
  const uint8_t* byte_cursor;
  int32_t variant;
  uint32_t picture_width;
  uint32_t picture_height;
  uint8_t* flag_plane;
};
