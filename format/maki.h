// The MAKI v1 format object. One lives on the stack of each entry call.
#pragma once

#include <cstdint>

#include "format/susie_image_format.h"

namespace maki {
class StreamWindow;
struct DecodeKernels;
}  // namespace maki

class Maki : public SusieImageFormat {
 public:
  Maki() {}

  int32_t IsSupported(const char* file_name, ByteSpan header) override;
  ResultCode GetPictureInfo(ByteSpan data, PictureInfo* info) override;
  ResultCode Decode(ByteSpan data, DibBuffer* buffer) override;

 private:
  // Calls the host's progress function, if any; true when it asks to stop.
  bool ReportStop(int32_t numerator);
  // The two passes, reading flag_b and then pixel_stream through one window
  // with the kernels Decode picked (maki/decode_kernels.h).
  ResultCode ExpandFlags(ByteSpan data, maki::StreamWindow* window,
                         const maki::DecodeKernels& kernels);
  ResultCode PixelPass(DibBuffer* buffer, maki::StreamWindow* window,
                       const maki::DecodeKernels& kernels);

  // Decoder state, meaningful only during Decode.
  const uint8_t* bit_cursor;
  uint8_t bits_left;
  const uint8_t* byte_cursor;
  int32_t variant;
  uint32_t picture_width;
  uint32_t picture_height;
  uint8_t* flag_plane;
};
