// Maki::Decode: one forward pass over flag_a, flag_b and pixel_stream, rows
// written in place into the DIB's pixel block. The loops over flag bytes
// are the kernels of maki/decode_kernels.h, whole flag bytes at a time; this
// file keeps the order of the work, the progress reports and the stops,
// which are the same as in the straightforward reading of the layout
// (tests/common/reference_decoder.cpp).
#include "dib/dib_buffer.h"
#include "format/maki.h"
#include "maki/decode_kernels.h"
#include "maki/layout.h"
#include "maki/picture_length.h"
#include "maki/signature.h"
#include "maki/stream_window.h"
#include "platform/heap.h"

namespace {

// Progress counts finished rows in eighths, the 100 block rows of the flag
// expansion ahead of the 400 pixel rows: 0..12, then 12..61, then 62.
constexpr int32_t kProgressStep = 8;

}  // namespace

bool Maki::ReportStop(int32_t numerator) {
  if (progress_callback == nullptr) return false;
  return progress_callback(numerator, progress_total, progress_data) != 0;
}

ResultCode Maki::Decode(ByteSpan data, DibBuffer* buffer) {
  // A picture that runs past the end of its input is refused whole, before
  // anything is created, so no read can leave the input.
  if (!maki::HasSignature(data) || maki::PictureLength(data) == 0) return kNotMakiPicture;

  variant = static_cast<int32_t>(data.data[maki::kVariantOffset]) - 'A';
  picture_width = maki::kWidth;
  picture_height = maki::kHeight;

  if (!buffer->Create(maki::kWidth, maki::kHeight, 4, kNoPalette)) return kOutOfMemory;
  if (buffer->pixels == nullptr) return kOutOfMemory;  // the block would not lock
  buffer->LoadOrderedPalette(data.data + maki::kPaletteOffset, "GRB",
                             maki::kPaletteColors, 1);

  // The flag expansion writes every byte of flag_plane, zeros included, so
  // it needs no zero fill of its own.
  flag_plane = static_cast<uint8_t*>(heap::Allocate(maki::kFlagPlaneBytes));
  if (flag_plane == nullptr) return kOutOfMemory;

  const maki::DecodeKernels& kernels = maki::KernelsOf(maki::ActiveKernelSet());
  maki::StreamWindow window(data.data + maki::kFlagBOffset, data.data + data.size);
  ResultCode result = ExpandFlags(data, &window, kernels);
  if (result == kSuccess) result = PixelPass(buffer, &window, kernels);

  heap::Release(flag_plane);
  flag_plane = nullptr;
  return result;
}

// Spreads each block's 2-byte pattern over four flag_plane rows, the eight
// block rows between two progress reports per kernel call. A flag_a bit pair
// covers one flag_plane byte column: the first block gives the high
// nibbles, the second the low ones, row by row from the top of the block.
ResultCode Maki::ExpandFlags(ByteSpan data, maki::StreamWindow* window,
                             const maki::DecodeKernels& kernels) {
  bit_cursor = data.data + maki::kFlagAOffset;
  bits_left = 8;  // whole bytes: the byte at bit_cursor is always unread
  byte_cursor = data.data + maki::kFlagBOffset;
  progress_total = (picture_height + 100) / kProgressStep;

  constexpr uint32_t kFlagABytesPerBlockRow = maki::kBlockColumns / 8;
  constexpr uint32_t kPlaneBytesPerBlockRow = 4 * maki::kFlagPlaneRowBytes;
  static_assert(kProgressStep == maki::kRowsPerCall, "one kernel call between two reports");
  for (uint32_t block_row = 0; block_row < maki::kBlockRows; block_row += kProgressStep) {
    byte_cursor = window->InputPosition();
    if (ReportStop(block_row / kProgressStep)) return kStopped;
    const uint32_t count = maki::kBlockRows - block_row < maki::kRowsPerCall
                               ? maki::kBlockRows - block_row
                               : maki::kRowsPerCall;
    window->Advance(kernels.expand_block_rows(bit_cursor, window->Reserve(),
                                              flag_plane + block_row * kPlaneBytesPerBlockRow,
                                              count));
    bit_cursor += count * kFlagABytesPerBlockRow;
  }
  byte_cursor = window->InputPosition();  // the first byte of pixel_stream
  return kSuccess;
}

// Takes one pixel_stream byte per set flag and XORs each row from row d on
// with the final row d above it, the eight rows between two progress reports
// per kernel call. Rows are written in place, top row first, into the
// bottom-up pixel block, so the row d above stands d rows further on.
ResultCode Maki::PixelPass(DibBuffer* buffer, maki::StreamWindow* window,
                           const maki::DecodeKernels& kernels) {
  bit_cursor = flag_plane;
  bits_left = 8;
  // Letters past "B" widen the distance; bytes below "A" make it negative,
  // which as an unsigned number no row reaches.
  const uint32_t distance = static_cast<uint32_t>(2 * variant + 2);
  const uint32_t row_bytes = picture_width / 2;
  const uint32_t flag_row_bytes = row_bytes / 8;

  for (uint32_t r = 0; r < picture_height; r += kProgressStep) {
    uint8_t* row = buffer->pixels + (picture_height - 1 - r) * row_bytes;
    byte_cursor = window->InputPosition();
    if (ReportStop((r + 100) / kProgressStep)) return kStopped;
    const uint8_t* stream = window->Reserve();
    if (distance == 0) {
      // Every byte is XORed with itself: the rows stay 0, and only the
      // stream moves on past the bytes their flags take.
      window->Advance(stream + kernels.count_set_bits(bit_cursor, kProgressStep * flag_row_bytes));
    } else {
      // Rows above row d are taken as stored.
      const uint32_t unxored = r >= distance ? 0
                               : distance - r < kProgressStep ? distance - r
                                                              : kProgressStep;
      const size_t above = unxored < kProgressStep ? static_cast<size_t>(distance) * row_bytes : 0;
      window->Advance(kernels.pixel_rows(bit_cursor, stream, row, kProgressStep, unxored, above));
    }
    bit_cursor += kProgressStep * flag_row_bytes;
  }
  byte_cursor = window->InputPosition();
  ReportStop((picture_height + 100) / kProgressStep);  // final; too late to stop
  return kSuccess;
}
