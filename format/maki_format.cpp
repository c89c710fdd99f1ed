// Maki's operations: each asks the codec library, and keeps what belongs to
// the module and its host (the -1/0 answer, the record and its text block
// in global memory, the DIB blocks, the flag map from the module's heap so
// that running out of it answers 4, the host's progress function).
#include "format/maki_format.h"

#include <cstring>

#include "dib/dib_buffer.h"
#include "maki/maki.h"
#include "platform/heap.h"

// The file name plays no part: MAKI v1 is told by its first six bytes alone.
int32_t Maki::IsSupported(const char*, ByteSpan header) {
  return maki_probe(header.data, header.size) ? -1 : 0;
}

// The record's defaults go in first, whatever the data; the text block is a
// courtesy: when it cannot be had, the record is still filled and hInfo
// stays null.
ResultCode Maki::GetPictureInfo(ByteSpan data, PictureInfo* info) {
  info->x_density = 1;
  info->y_density = 1;
  info->colorDepth = 4;
  info->hInfo = nullptr;
  maki_info read = {};
  read.struct_size = sizeof read;
  if (maki_get_info(data.data, data.size, &read) != MAKI_OK) return kNotMakiPicture;

  HGLOBAL text = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kPictureTextBlockBytes);
  info->hInfo = text;
  if (void* block = GlobalLock(text)) {
    std::memcpy(block, read.text, MAKI_TEXT_BYTES);  // all 23 bytes, as stored
    GlobalUnlock(text);
  } else {
    GlobalFree(text);
    info->hInfo = nullptr;
  }

  info->x_density = read.x_density;
  info->left = read.left;
  info->top = read.top;
  info->width = read.width;
  info->height = read.height;
  return kSuccess;
}

int Maki::ReportToHost(int numerator, int denominator, void* maki) {
  const Maki* self = static_cast<const Maki*>(maki);
  return self->progress_callback(numerator, denominator, self->progress_data);
}

// Foreign data and a picture that runs past the end of its input are both
// refused with 3 before anything is created; then the DIB, its colours, the
// flag map, and the library fills the pixel block's bottom-up rows in place.
ResultCode Maki::Decode(ByteSpan data, DibBuffer* buffer) {
  maki_info read = {};
  read.struct_size = sizeof read;
  if (maki_get_info(data.data, data.size, &read) != MAKI_OK || !read.complete) {
    return kNotMakiPicture;
  }
  if (!buffer->Create(MAKI_WIDTH, MAKI_HEIGHT, 4, kNoPalette)) return kOutOfMemory;
  if (buffer->pixels == nullptr) return kOutOfMemory;  // the block would not lock
  buffer->LoadOrderedPalette(&read.palette[0][0], "RGB", MAKI_COLORS, 1);

  void* flag_map = heap::Allocate(MAKI_SCRATCH_BYTES);
  if (flag_map == nullptr) return kOutOfMemory;
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_PACKED4;
  options.row_order = MAKI_ROWS_BOTTOM_UP;
  options.stride = static_cast<size_t>(buffer->stride);
  options.progress = progress_callback != nullptr ? ReportToHost : nullptr;
  options.progress_user_data = this;
  options.scratch = flag_map;
  const maki_status status =
      maki_decode(data.data, data.size, buffer->pixels,
                  static_cast<size_t>(buffer->stride) * MAKI_HEIGHT, &options);
  heap::Release(flag_map);
  switch (status) {
    case MAKI_OK: return kSuccess;
    case MAKI_STOPPED: return kStopped;
    case MAKI_OUT_OF_MEMORY: return kOutOfMemory;
    default: return kNotMakiPicture;  // checked above; nothing else reaches here
  }
}
