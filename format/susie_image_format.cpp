#include "format/susie_image_format.h"

ResultCode SusieImageFormat::GetPicture(ByteSpan data, DibBuffer* buffer,
                                        ProgressCallback callback,
                                        LONG_PTR callback_data) {
  progress_callback = callback;
  progress_data = callback_data;
  return Decode(data, buffer);
}

// No format of this module offers a preview; the buffer stays fresh.
ResultCode SusieImageFormat::GetPreview(ByteSpan, DibBuffer*, ProgressCallback,
                                        LONG_PTR) {
  return kNotImplemented;
}

// The module shows no window.
ResultCode SusieImageFormat::AboutDlg(HWND) { return kNotImplemented; }
