// The picture entries: work out where the picture's bytes are, run one
// operation of a local Maki on them, hand the results over and let go of the
// file before returning.
#include <cstdint>

#include "dib/dib_buffer.h"
#include "format/maki_format.h"
#include "maki/maki.h"
#include "plugin/exports.h"
#include "plugin/input_view.h"

namespace {

enum InputKind : unsigned { kFileInput = 0, kMemoryInput = 1 };
constexpr unsigned kInputKindMask = 7;

// How far into a file the picture entries map: no picture is longer.
constexpr size_t kPictureReach = MAKI_MAX_PICTURE_BYTES;

// The host's input argument: a file name, ANSI or UTF-16, or a memory block.
// The ANSI and Unicode entries differ only in how a named file is opened.
struct HostInput {
  const void* pointer;
  bool wide_name;
};

// The picture's offset in a file. The 32-bit interface carries it in 32
// bits: hosts that read archives past 2 GiB pass the offset's low 32 bits,
// so they are taken as unsigned, reaching 4 GiB - 1. A 64-bit LONG_PTR
// holds any offset, and a negative one names no byte.
bool FileOffsetOf(LONG_PTR offset_or_size, uint64_t* offset) {
  if (sizeof(LONG_PTR) < sizeof(uint64_t)) {
    *offset = static_cast<ULONG_PTR>(offset_or_size);
    return true;
  }
  if (offset_or_size < 0) return false;
  *offset = static_cast<uint64_t>(offset_or_size);
  return true;
}

// Finds the picture's bytes, and how many there are, for the input kind in
// `flags`: a file mapped by `view` from the picture's offset
// `offset_or_size` on, or the host's memory block of `offset_or_size` bytes.
ResultCode LocatePicture(InputView* view, HostInput input, LONG_PTR offset_or_size,
                         unsigned flags, ByteSpan* data) {
  switch (flags & kInputKindMask) {
    case kFileInput: {
      uint64_t offset = 0;
      if (!FileOffsetOf(offset_or_size, &offset)) return kFileError;
      const uint8_t* picture =
          input.wide_name
              ? view->OpenW(static_cast<LPCWSTR>(input.pointer), offset, kPictureReach)
              : view->Open(static_cast<LPCSTR>(input.pointer), offset, kPictureReach);
      if (picture == nullptr) return kFileError;
      *data = {picture, view->length};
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
      LocatePicture(&view, input, offset_or_size, flags, &data);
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
  const ResultCode located = LocatePicture(&view, input, offset_or_size, flags, &data);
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
