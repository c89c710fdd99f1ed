// maki_encoded_size and maki_encode over the writer (maki/writer.h). The
// writer's own checks give the refusals; they are tested here first, in
// its order, so that each has its status.
#include <cstring>
#include <new>

#include "maki/layout.h"
#include "maki/maki.h"
#include "maki/writer.h"

namespace {

// Checks a caller's picture, copies it into the writer's own form, then measures or writes the
// file from that copy. Both entry points run Refusal before ForWriter, which follows the picture's
// pointers and relies on the stride already checked. The caller's count is set to 0 before the
// picture is examined, so a refused picture leaves 0 there. A failed allocation is turned into a
// status and does not leave as an exception.
maki_status Refusal(const maki_picture* picture) {
  if (picture == nullptr || picture->indexes == nullptr) return MAKI_BAD_ARGUMENT;
  if (picture->stride != 0 && picture->stride < maki::kWidth) return MAKI_BAD_ARGUMENT;
  if (picture->text == nullptr && picture->text_length != 0) return MAKI_BAD_ARGUMENT;
  const size_t stride = picture->stride == 0 ? maki::kWidth : picture->stride;
  for (uint32_t y = 0; y < maki::kHeight; ++y) {
    const uint8_t* row = picture->indexes + y * stride;
    for (uint32_t x = 0; x < maki::kWidth; ++x) {
      // Padding after a row's kWidth pixels is not examined, so it may hold any value.
      if (row[x] > 15) return MAKI_BAD_INDEX;
    }
  }
  if (picture->variant != 'A' && picture->variant != 'B') return MAKI_BAD_VARIANT;
  if (picture->text_length > maki::kHeaderTextBytes) return MAKI_TEXT_TOO_LONG;
  return MAKI_OK;
}

// The writer's form of an accepted picture.
maki::WriterPicture ForWriter(const maki_picture& picture) {
  maki::WriterPicture written;
  const size_t stride = picture.stride == 0 ? maki::kWidth : picture.stride;
  written.indexes.resize(size_t{maki::kWidth} * maki::kHeight);
  for (uint32_t y = 0; y < maki::kHeight; ++y) {
    // Packs the rows: with a stride of kWidth + 8, row 2 is read from 2 * kWidth + 16 and lands at
    // 2 * kWidth.
    std::memcpy(written.indexes.data() + size_t{y} * maki::kWidth, picture.indexes + y * stride,
                maki::kWidth);
  }
  for (size_t i = 0; i < maki::kPaletteColors; ++i) {
    written.palette[i] = {picture.palette[i][0], picture.palette[i][1], picture.palette[i][2]};
  }
  written.variant = picture.variant;
  // A null text is accepted with length 0, so the pointer is used only when there are bytes.
  if (picture.text_length != 0) written.header_text.assign(picture.text, picture.text_length);
  written.double_width = picture.double_width != 0;
  return written;
}

}  // namespace

maki_status maki_encoded_size(const maki_picture* picture, size_t* size) {
  if (size == nullptr) return MAKI_BAD_ARGUMENT;
  *size = 0;
  const maki_status refusal = Refusal(picture);
  if (refusal != MAKI_OK) return refusal;
  try {
    *size = maki::MeasurePicture(ForWriter(*picture)).file_bytes;
  } catch (const std::bad_alloc&) {
    return MAKI_OUT_OF_MEMORY;
  }
  return MAKI_OK;
}

maki_status maki_encode(const maki_picture* picture, uint8_t* out, size_t out_size,
                        size_t* written) {
  if (written == nullptr || out == nullptr) return MAKI_BAD_ARGUMENT;
  *written = 0;
  const maki_status refusal = Refusal(picture);
  if (refusal != MAKI_OK) return refusal;
  try {
    const maki::WriteResult result = maki::WritePicture(ForWriter(*picture));
    // The file is complete before its size is compared: a short buffer gets no bytes and *written
    // stays 0, while exactly out_size bytes still fit.
    if (result.file.size() > out_size) return MAKI_BUFFER_TOO_SMALL;
    std::memcpy(out, result.file.data(), result.file.size());
    *written = result.file.size();
  } catch (const std::bad_alloc&) {
    return MAKI_OUT_OF_MEMORY;
  }
  return MAKI_OK;
}
