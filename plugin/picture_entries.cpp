// The picture entries: work out where the picture's bytes are, run one
// operation of a local Maki on them, hand the results over and let go of the
// file before returning.
#include <cstdint>

#include "dib/dib_buffer.h"
#include "format/maki.h"
#include "maki/layout.h"
#include "plugin/exports.h"
#include "plugin/input_view.h"

namespace {

enum InputKind : unsigned { kFileInput = 0, kMemoryInput = 1 };
constexpr unsigned kInputKindMask = 7;

// The information reads the header's first 40 bytes: map 2048 bytes, or
// enough for a header that starts further in. 0 asks for the whole file.
uint32_t InfoViewBytes(LONG_PTR offset) {
  const uint64_t needed = static_cast<uint64_t>(offset) + maki::kInfoBytes;
  if (needed <= kPictureTextBlockBytes) return kPictureTextBlockBytes;
  return needed > UINT32_MAX ? 0 : static_cast<uint32_t>(needed);
}

// The host's input argument: a file name, ANSI or UTF-16, or a memory block.
// The ANSI and Unicode entries differ only in how a named file is opened.
struct HostInput {
  const void* pointer;
  bool wide_name;
};

// Finds the picture's bytes, and how many there are, for the input kind in
// `flags`: a file mapped by `view` with the picture `offset_or_size` bytes
// in, or the host's memory block of `offset_or_size` bytes. Files are
// mapped `view_bytes` long (0: whole).
ResultCode LocatePicture(InputView* view, HostInput input, LONG_PTR offset_or_size,
                         unsigned flags, uint32_t view_bytes, ByteSpan* data) {
  switch (flags & kInputKindMask) {
    case kFileInput: {
      if (offset_or_size < 0) return kFileError;
      const uint8_t* file =
          input.wide_name
              ? view->OpenW(static_cast<LPCWSTR>(input.pointer), kFileInput, view_bytes)
              : view->Open(static_cast<LPCSTR>(input.pointer), kFileInput, view_bytes);
      if (file == nullptr) return kFileError;
      const size_t offset = static_cast<size_t>(offset_or_size);
      if (offset >= view->length) return kFileError;
      *data = {file + offset, view->length - offset};
      return kSuccess;
    }
    case kMemoryInput: {
      const size_t size = offset_or_size > 0 ? static_cast<size_t>(offset_or_size) : 0;
      *data = {static_cast<const uint8_t*>(input.pointer), size};
      return kSuccess;
    }
    default:
      return kUnsupportedInput;
  }
}

typedef ResultCode (SusieImageFormat::*PictureOperation)(ByteSpan, DibBuffer*,
                                                         ProgressCallback, LONG_PTR);

// GetPicture and GetPreview: the two DIB blocks go to the host unlocked,
// whatever the operation answered; the file stays mapped until then.
int RunPictureOperation(PictureOperation operation, HostInput input, LONG_PTR offset_or_size,
                        unsigned flags, HGLOBAL* info_handle_out,
                        HGLOBAL* pixel_handle_out, ProgressCallback progress_callback,
                        LONG_PTR progress_data) {
  DibBuffer buffer = {};
  InputView view = {};
  Maki maki;
  ByteSpan data;
  const ResultCode located =
      LocatePicture(&view, input, offset_or_size, flags, 0, &data);
  if (located != kSuccess) return located;

  SusieImageFormat& format = maki;
  const ResultCode result =
      (format.*operation)(data, &buffer, progress_callback, progress_data);
  buffer.Unlock();
  *info_handle_out = buffer.header_handle;
  *pixel_handle_out = buffer.pixel_handle;
  view.Close();
  return result;
}

int PictureInfoOf(HostInput input, LONG_PTR offset_or_size, unsigned flags,
                  PictureInfo* info) {
  InputView view = {};
  Maki maki;
  ByteSpan data;
  const ResultCode located = LocatePicture(&view, input, offset_or_size, flags,
                                           InfoViewBytes(offset_or_size), &data);
  if (located != kSuccess) return located;
  const ResultCode result = maki.GetPictureInfo(data, info);
  view.Close();
  return result;
}

}  // namespace

int WINAPI GetPictureInfo(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                          PictureInfo* info) {
  return PictureInfoOf({input, false}, offset_or_size, flags, info);
}

int WINAPI GetPicture(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                      HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                      ProgressCallback progress_callback, LONG_PTR progress_data) {
  return RunPictureOperation(&SusieImageFormat::GetPicture, {input, false}, offset_or_size,
                             flags, info_handle_out, pixel_handle_out, progress_callback,
                             progress_data);
}

// No preview is offered; the file is still opened first, so a file that
// cannot be read answers 6 here as elsewhere.
int WINAPI GetPreview(LPCSTR input, LONG_PTR offset_or_size, unsigned flags,
                      HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                      ProgressCallback progress_callback, LONG_PTR progress_data) {
  return RunPictureOperation(&SusieImageFormat::GetPreview, {input, false}, offset_or_size,
                             flags, info_handle_out, pixel_handle_out, progress_callback,
                             progress_data);
}

int WINAPI GetPictureInfoW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                           PictureInfo* info) {
  return PictureInfoOf({input, true}, offset_or_size, flags, info);
}

int WINAPI GetPictureW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                       HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                       ProgressCallback progress_callback, LONG_PTR progress_data) {
  return RunPictureOperation(&SusieImageFormat::GetPicture, {input, true}, offset_or_size,
                             flags, info_handle_out, pixel_handle_out, progress_callback,
                             progress_data);
}

int WINAPI GetPreviewW(LPCWSTR input, LONG_PTR offset_or_size, unsigned flags,
                       HGLOBAL* info_handle_out, HGLOBAL* pixel_handle_out,
                       ProgressCallback progress_callback, LONG_PTR progress_data) {
  return RunPictureOperation(&SusieImageFormat::GetPreview, {input, true}, offset_or_size,
                             flags, info_handle_out, pixel_handle_out, progress_callback,
                             progress_data);
}
