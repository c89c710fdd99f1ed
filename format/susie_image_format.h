// The base of format objects: the exports reach a picture format only
// through these six virtual operations (their order is the vtable's).
#pragma once

#include <cstdint>

#include "maki/byte_span.h"
#include "format/host_types.h"
#include "format/result_code.h"

struct DibBuffer;

class SusieImageFormat {
 public:
  // -1 when the header bytes begin a picture of this format, 0 otherwise.
  virtual int32_t IsSupported(const char* file_name, ByteSpan header) = 0;
  virtual ResultCode GetPictureInfo(ByteSpan data, PictureInfo* info) = 0;
  // Keeps the host's progress function and data for Decode, then runs it.
  virtual ResultCode GetPicture(ByteSpan data, DibBuffer* buffer,
                                ProgressCallback callback, LONG_PTR callback_data);
  virtual ResultCode GetPreview(ByteSpan data, DibBuffer* buffer,
                                ProgressCallback callback, LONG_PTR callback_data);
  virtual ResultCode AboutDlg(HWND parent);
  virtual ResultCode Decode(ByteSpan data, DibBuffer* buffer) = 0;

 protected:
  SusieImageFormat() {}
  ~SusieImageFormat() = default;

  // The host's progress function and data, kept by GetPicture for the
  // length of one Decode; none until then, so a Decode reached another
  // way reports to nobody.
  ProgressCallback progress_callback = nullptr;
  LONG_PTR progress_data = 0;
};
