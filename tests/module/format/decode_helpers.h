// Runs a decode the way the GetPicture entry does and takes what the test
// needs out of the two DIB blocks, then frees them, so that the stand-in's
// live counters still mean something afterwards.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dib/dib_buffer.h"
#include "format/maki_format.h"
#include "tests/maki/drawn_pictures.h"
#include "platform/stand_in/hooks.h"
#include "platform/win32.h"

namespace decode_helpers {

constexpr int kRows = 400;
constexpr int kRowBytes = 320;

struct Decoded {
  ResultCode result;
  bool fresh;             // both handles and both pointers were left null
  bool header_handle;     // a header block was obtained
  bool pixel_handle;      // a pixel block was obtained
  bool header_locked;     // ... and was still locked when Decode returned
  bool pixel_locked;
  std::array<RGBQUAD, 16> colours;  // the colour table, when the header was locked
  std::vector<uint8_t> pairs;       // 400 x 320 pixel pairs, top row first; empty
                                    // when the pixel block was not locked
  long heap_blocks_after;           // live heap blocks once Decode returned
};

// Decodes the first `size` bytes of `file` (all of it by default).
inline Decoded Decode(const std::vector<uint8_t>& file, ProgressCallback callback = nullptr,
                      LONG_PTR callback_data = 0, size_t size = SIZE_MAX) {
  Decoded out = {};
  DibBuffer buffer = {};
  Maki maki;
  const ByteSpan span = {file.data(), std::min(size, file.size())};
  out.result = maki.GetPicture(span, &buffer, callback, callback_data);
  out.heap_blocks_after = stand_in::ReadCounters().live_heap_blocks;
  out.fresh = buffer.header_handle == nullptr && buffer.pixel_handle == nullptr &&
              buffer.header == nullptr && buffer.pixels == nullptr;
  out.header_handle = buffer.header_handle != nullptr;
  out.pixel_handle = buffer.pixel_handle != nullptr;
  out.header_locked = out.header_handle && stand_in::GlobalLockCount(buffer.header_handle) > 0;
  out.pixel_locked = out.pixel_handle && stand_in::GlobalLockCount(buffer.pixel_handle) > 0;
  if (out.header_locked && buffer.header != nullptr) {
    std::memcpy(out.colours.data(), reinterpret_cast<const uint8_t*>(buffer.header) + 40,
                sizeof out.colours);
  }
  if (out.pixel_locked && buffer.pixels != nullptr) {
    out.pairs.resize(kRows * kRowBytes);
    for (int row = 0; row < kRows; ++row) {  // the block holds the rows bottom-up
      const uint8_t* from = buffer.pixels + (kRows - 1 - row) * kRowBytes;
      std::copy(from, from + kRowBytes, out.pairs.begin() + row * kRowBytes);
    }
  }
  buffer.Unlock();
  if (buffer.header_handle) GlobalFree(buffer.header_handle);
  if (buffer.pixel_handle) GlobalFree(buffer.pixel_handle);
  return out;
}

// A writer picture's pixels as the decoder lays them: one byte per pixel
// pair, left pixel in the high nibble, top row first.
inline std::vector<uint8_t> PackedPairs(const drawn::Picture& picture) {
  std::vector<uint8_t> pairs(kRows * kRowBytes);
  for (size_t i = 0; i < pairs.size(); ++i) {
    pairs[i] = static_cast<uint8_t>((picture.indexes[2 * i] << 4) | picture.indexes[2 * i + 1]);
  }
  return pairs;
}

// The first pixel pair where two pictures differ, as "row r pair x: have
// h, want w", or "" when they agree.
inline std::string FirstDifference(const std::vector<uint8_t>& have,
                                   const std::vector<uint8_t>& want) {
  if (have.size() != want.size()) {
    return "have " + std::to_string(have.size()) + " pairs, want " + std::to_string(want.size());
  }
  for (size_t i = 0; i < have.size(); ++i) {
    if (have[i] != want[i]) {
      return "row " + std::to_string(i / kRowBytes) + " pair " + std::to_string(i % kRowBytes) +
             ": have " + std::to_string(have[i]) + ", want " + std::to_string(want[i]);
    }
  }
  return "";
}

}  // namespace decode_helpers
