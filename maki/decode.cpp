// maki_decode: one forward pass over flag_a, flag_b and pixel_stream with
// the kernels of maki/decode_kernels.h, eight rows between two progress
// reports, in the same order of work and reports as the straightforward
// reading of the layout (tests/common/reference_decoder.cpp).
//
// The kernels write packed rows, or their colour indexes, a given distance
// apart, either way, and XOR each with the final row d above it. A caller
// who wants packed rows or indexes gets them written in place, in either
// order and at any stride. The colour formats, with which no XOR commutes,
// get each batch of eight rows in a small window on the stack, with the d
// rows above it kept beside it, and then turned into the caller's format;
// a row reaches the caller's buffer only when it is final. Letters
// past "D" put the row above beyond the window: their rows are rebuilt from
// the stored rows d, 2d, ... above, which the flags locate in the stream.
#include <cstdlib>
#include <cstring>

#include "maki/decode_kernels.h"
#include "maki/layout.h"
#include "maki/maki.h"
#include "maki/picture_length.h"
#include "maki/enum_value.h"
#include "maki/row_output.h"
#include "maki/signature.h"
#include "maki/stream_window.h"
#include "maki/struct_size.h"

namespace {

using maki::kHeight;
using maki::kRowBytes;
using maki::kRowsPerCall;

// Progress counts finished rows in eighths, the 100 block rows of the flag
// expansion ahead of the 400 pixel rows: 0..12, then 12..61, then 62.
constexpr uint32_t kStep = 8;
static_assert(kStep == kRowsPerCall, "one kernel call between two reports");
static_assert((kHeight + 100) / kStep == MAKI_PROGRESS_TOTAL, "the denominator");
static_assert(maki::kFlagPlaneBytes == MAKI_SCRATCH_BYTES, "the flag map is the scratch");
static_assert(maki::kMaxPictureBytes == MAKI_MAX_PICTURE_BYTES, "the longest picture");

// Distances a window of this many rows above the batch holds.
constexpr uint32_t kWindowDistance = 8;

struct Progress {
  maki_progress_fn report;
  void* user_data;

  bool Stop(uint32_t numerator) const {
    return report != nullptr &&
           report(static_cast<int>(numerator), MAKI_PROGRESS_TOTAL, user_data) != 0;
  }
};

// Where picture row r goes in the caller's buffer.
struct OutputRows {
  uint8_t* out;
  size_t stride;
  bool bottom_up;

  uint8_t* Row(uint32_t r) const { return out + (bottom_up ? kHeight - 1 - r : r) * stride; }
  // From row r to row r + 1 in the buffer.
  ptrdiff_t Next() const {
    return bottom_up ? -static_cast<ptrdiff_t>(stride) : static_cast<ptrdiff_t>(stride);
  }
};

struct Decode {
  const uint8_t* data;
  size_t size;
  const maki::DecodeKernels& kernels;
  uint8_t* plane;  // the flag map, 400 rows of 40 bytes
  Progress progress;
  // 2 for 'A', 4 for 'B', 2 more for each further letter; 0 for '@', whose
  // rows are XORed with themselves; letters below '@' give a distance that
  // as an unsigned number no row reaches.
  uint32_t distance;

  bool ExpandFlags(maki::StreamWindow* window) const;
  void Batch(maki::StreamWindow* window, uint32_t r, uint8_t* first_row, ptrdiff_t next,
             bool indexes) const;
  maki_status InPlace(maki::StreamWindow* window, const OutputRows& rows, bool indexes) const;
  maki_status ThroughWindow(maki::StreamWindow* window, const OutputRows& rows,
                            const maki::RowOutput& output) const;
  maki_status FromStoredRows(const uint8_t* stream, const OutputRows& rows,
                             const maki::RowOutput& output) const;
  void StoredRow(const uint8_t* stream, const uint32_t* starts, uint32_t r, uint8_t* row) const;
};

// Spreads each block's 2-byte pattern over four flag-map rows, the eight
// block rows between two reports per kernel call. False on a stop.
bool Decode::ExpandFlags(maki::StreamWindow* window) const {
  constexpr uint32_t kFlagABytesPerBlockRow = maki::kBlockColumns / 8;
  constexpr uint32_t kPlaneBytesPerBlockRow = 4 * maki::kFlagPlaneRowBytes;
  for (uint32_t block_row = 0; block_row < maki::kBlockRows; block_row += kStep) {
    if (progress.Stop(block_row / kStep)) return false;
    const uint32_t count =
        maki::kBlockRows - block_row < kStep ? maki::kBlockRows - block_row : kStep;
    window->Advance(kernels.expand_block_rows(
        data + maki::kFlagAOffset + block_row * kFlagABytesPerBlockRow, window->Reserve(),
        plane + block_row * kPlaneBytesPerBlockRow, count));
  }
  return true;
}

// Rows r to r + 7 that come before row d take no XOR.
uint32_t UnxoredRows(uint32_t r, uint32_t distance) {
  if (r >= distance) return 0;
  return distance - r < kStep ? distance - r : kStep;
}

// Rows r to r + 7, packed or as indexes, from `first_row` on, each `next`
// bytes from the one before; '@' takes its bytes from the stream and leaves
// zeros.
void Decode::Batch(maki::StreamWindow* window, uint32_t r, uint8_t* first_row, ptrdiff_t next,
                   bool indexes) const {
  const uint8_t* flags = plane + r * maki::kFlagPlaneRowBytes;
  const uint8_t* stream = window->Reserve();
  if (distance == 0) {
    const size_t row_bytes = indexes ? maki::kWidth : kRowBytes;
    for (uint32_t i = 0; i < kStep; ++i) std::memset(first_row + next * i, 0, row_bytes);
    window->Advance(stream + kernels.count_set_bits(flags, kStep * maki::kFlagPlaneRowBytes));
  } else {
    const uint32_t unxored = UnxoredRows(r, distance);
    // The row d above is d rows back the way the rows go.
    const ptrdiff_t above = unxored < kStep ? -next * static_cast<ptrdiff_t>(distance) : 0;
    const auto rows = indexes ? kernels.index_rows : kernels.pixel_rows;
    window->Advance(rows(flags, stream, first_row, next, kStep, unxored, above));
  }
}

// Packed rows or indexes, either order, any stride: the rows are written in
// place and the row d above is read where it stands, however far above it is.
maki_status Decode::InPlace(maki::StreamWindow* window, const OutputRows& rows,
                            bool indexes) const {
  for (uint32_t r = 0; r < kHeight; r += kStep) {
    if (progress.Stop((r + 100) / kStep)) return MAKI_STOPPED;
    Batch(window, r, rows.Row(r), rows.Next(), indexes);
  }
  progress.Stop((kHeight + 100) / kStep);  // final; too late to stop
  return MAKI_OK;
}

// Distances up to kWindowDistance: the batch's eight rows at the bottom of
// the window, bottom-up as the kernels write them, and above them the d
// final rows before the batch.
maki_status Decode::ThroughWindow(maki::StreamWindow* window, const OutputRows& rows,
                                  const maki::RowOutput& output) const {
  uint8_t batch[(kStep + kWindowDistance) * kRowBytes];
  uint8_t* const first_row = batch + (kStep - 1) * kRowBytes;
  const uint32_t kept = distance < kHeight ? distance : 0;
  for (uint32_t r = 0; r < kHeight; r += kStep) {
    if (progress.Stop((r + 100) / kStep)) return MAKI_STOPPED;
    Batch(window, r, first_row, -static_cast<ptrdiff_t>(kRowBytes), false);
    for (uint32_t i = 0; i < kStep; ++i) output.Write(first_row - i * kRowBytes, rows.Row(r + i));
    // The batch's last d rows become the rows above the next batch.
    if (kept != 0) std::memcpy(batch + kStep * kRowBytes, batch, kept * kRowBytes);
  }
  progress.Stop((kHeight + 100) / kStep);
  return MAKI_OK;
}

// Row r as stored, before any XOR: its flags from the map, its bytes from
// where the stream stands for it. Near the end of the input the bytes are
// read from a zero-padded copy, as the kernels may load past what they take.
void Decode::StoredRow(const uint8_t* stream, const uint32_t* starts, uint32_t r,
                       uint8_t* row) const {
  const uint8_t* from = stream + starts[r];
  uint8_t tail[kRowBytes + maki::kKernelOverread];
  const size_t left = static_cast<size_t>(data + size - from);
  if (left < sizeof tail) {
    std::memcpy(tail, from, left);
    std::memset(tail + left, 0, sizeof tail - left);
    from = tail;
  }
  kernels.pixel_rows(plane + r * maki::kFlagPlaneRowBytes, from, row, 0, 1, 1, 0);
}

// Distances past the window: the final row r is the XOR of the stored rows
// r, r - d, r - 2d, ... down to the first d rows.
maki_status Decode::FromStoredRows(const uint8_t* stream, const OutputRows& rows,
                                   const maki::RowOutput& output) const {
  uint32_t starts[kHeight];
  uint32_t at = 0;
  for (uint32_t r = 0; r < kHeight; ++r) {
    starts[r] = at;
    at += static_cast<uint32_t>(
        kernels.count_set_bits(plane + r * maki::kFlagPlaneRowBytes, maki::kFlagPlaneRowBytes));
  }
  uint8_t final_row[kRowBytes], stored[kRowBytes];
  for (uint32_t r = 0; r < kHeight; ++r) {
    if (r % kStep == 0 && progress.Stop((r + 100) / kStep)) return MAKI_STOPPED;
    StoredRow(stream, starts, r, final_row);
    for (uint32_t above = r; above >= distance;) {
      above -= distance;
      StoredRow(stream, starts, above, stored);
      for (uint32_t x = 0; x < kRowBytes; ++x) final_row[x] ^= stored[x];
    }
    output.Write(final_row, rows.Row(r));
  }
  progress.Stop((kHeight + 100) / kStep);
  return MAKI_OK;
}

// Whether [a, a + a_size) and [b, b + b_size) share a byte, without
// forming an address past either range.
bool Overlap(const void* a, size_t a_size, const void* b, size_t b_size) {
  const uintptr_t x = reinterpret_cast<uintptr_t>(a);
  const uintptr_t y = reinterpret_cast<uintptr_t>(b);
  return x >= y ? x - y < b_size : y - x < a_size;
}

bool KnownRowOrder(const maki_row_order& order) {
  const int raw = maki::EnumValue(order);
  return raw == MAKI_ROWS_TOP_DOWN || raw == MAKI_ROWS_BOTTOM_UP;
}

}  // namespace

maki_status maki_decode(const uint8_t* data, size_t size, void* out, size_t out_size,
                        const maki_decode_options* options) {
  maki_decode_options chosen = {};
  if (options != nullptr && !maki::Receive(*options, &chosen)) return MAKI_BAD_ARGUMENT;
  const size_t row_bytes = maki::RowBytes(maki::EnumValue(chosen.format));
  if (data == nullptr || out == nullptr || row_bytes == 0 || !KnownRowOrder(chosen.row_order)) {
    return MAKI_BAD_ARGUMENT;
  }
  // From here on the format and the order are known values.
  const size_t stride = chosen.stride == 0 ? row_bytes : chosen.stride;
  if (stride < row_bytes) return MAKI_BAD_ARGUMENT;
  if (stride > (SIZE_MAX - row_bytes) / (kHeight - 1) ||
      out_size < (kHeight - 1) * stride + row_bytes) {
    return MAKI_BUFFER_TOO_SMALL;
  }
  // The rows are written while the input is still being read, and the
  // flag map is read while rows are written: no two may share a byte.
  const size_t out_bytes = (kHeight - 1) * stride + row_bytes;
  if (Overlap(out, out_bytes, data, size)) return MAKI_BAD_ARGUMENT;
  if (chosen.scratch != nullptr &&
      (Overlap(chosen.scratch, MAKI_SCRATCH_BYTES, data, size) ||
       Overlap(chosen.scratch, MAKI_SCRATCH_BYTES, out, out_bytes))) {
    return MAKI_BAD_ARGUMENT;
  }
  // A picture that runs past the end of its input is refused whole, before
  // anything is written, so no read can leave the input.
  if (!maki::HasSignature({data, size})) return MAKI_NOT_MAKI;
  if (maki::PictureLength({data, size}) == 0) return MAKI_TRUNCATED;

  // The flag expansion writes every byte of the flag map, zeros included,
  // so the scratch needs no zero fill.
  uint8_t* plane = static_cast<uint8_t*>(chosen.scratch);
  if (plane == nullptr) {
    plane = static_cast<uint8_t*>(std::malloc(maki::kFlagPlaneBytes));
    if (plane == nullptr) return MAKI_OUT_OF_MEMORY;
  }

  const int32_t variant = static_cast<int32_t>(data[maki::kVariantOffset]) - 'A';
  const Decode decode = {data,  size, maki::KernelsOf(maki::ActiveKernelSet()),
                         plane, {chosen.progress, chosen.progress_user_data},
                         static_cast<uint32_t>(2 * variant + 2)};
  maki::StreamWindow window(data + maki::kFlagBOffset, data + size);
  maki_status status = MAKI_STOPPED;
  if (decode.ExpandFlags(&window)) {
    uint8_t* const bytes = static_cast<uint8_t*>(out);
    const OutputRows rows = {bytes, stride, chosen.row_order == MAKI_ROWS_BOTTOM_UP};
    if (chosen.format == MAKI_FORMAT_PACKED4 || chosen.format == MAKI_FORMAT_INDEX8) {
      status = decode.InPlace(&window, rows, chosen.format == MAKI_FORMAT_INDEX8);
    } else {
      const maki::RowOutput output(chosen.format, data + maki::kPaletteOffset, decode.kernels);
      if (decode.distance <= kWindowDistance || decode.distance >= kHeight) {
        status = decode.ThroughWindow(&window, rows, output);
      } else {
        status = decode.FromStoredRows(window.InputPosition(), rows, output);
      }
    }
  }
  if (plane != chosen.scratch) std::free(plane);
  return status;
}
