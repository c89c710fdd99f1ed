// The MAKI v1 format object, one on the stack of each entry call: the
// host's three picture operations over the codec library (maki/maki.h),
// with the module's own DIB blocks, text block, heap and host progress
// function around it. Definitions in format/maki_format.cpp.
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
  // The library's progress function: passes each report on to the host's,
  // with the host's calling convention and data.
  static int ReportToHost(int numerator, int denominator, void* maki);
};
