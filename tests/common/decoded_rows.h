// What maki_decode gave, held to the straightforward decoder's DIB: each
// finished row in the caller's format, and every other byte of the
// caller's buffer (later rows, the padding between rows, guard bytes on
// either side) as it was. For the C API tests and the C API fuzz target.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "tests/common/decode_record.h"

namespace decoded_rows {

// The bytes of a pixel of colour `index` in `format` (INDEX8, RGB8, RGBA8
// or BGRA8), from `palette`, the file's 16 green, red, blue triples, put
// at `out`: returns how many.
inline size_t PixelBytes(maki_format format, const uint8_t* palette, unsigned index,
                         uint8_t* out) {
  const uint8_t green = palette[3 * index], red = palette[3 * index + 1],
                blue = palette[3 * index + 2];
  switch (format) {
    case MAKI_FORMAT_INDEX8: out[0] = static_cast<uint8_t>(index); return 1;
    case MAKI_FORMAT_RGB8: out[0] = red, out[1] = green, out[2] = blue; return 3;
    case MAKI_FORMAT_BGRA8: out[0] = blue, out[1] = green, out[2] = red, out[3] = 255; return 4;
    default: out[0] = red, out[1] = green, out[2] = blue, out[3] = 255; return 4;
  }
}

// The whole picture in `format`, top row first and tight, from the
// reference DIB's bottom-up packed rows and the file's green, red, blue
// palette.
inline std::vector<uint8_t> ExpectedPicture(const decode_record::Record& reference,
                                            const std::vector<uint8_t>& file,
                                            maki_format format) {
  // The bytes of each pixel, colour by colour.
  uint8_t colours[16][4];
  size_t pixel_bytes = 4;
  for (unsigned index = 0; index < 16; ++index) {
    pixel_bytes = PixelBytes(format, file.data() + 48, index, colours[index]);
  }
  std::vector<uint8_t> picture(400 * maki_row_bytes(format));
  uint8_t* at = picture.data();
  for (int r = 0; r < 400; ++r) {
    const uint8_t* packed = reference.pixels.data() + (399 - r) * 320;
    for (int x = 0; x < 320; ++x) {
      if (format == MAKI_FORMAT_PACKED4) {
        *at++ = packed[x];
        continue;
      }
      for (const uint8_t* colour : {colours[packed[x] >> 4], colours[packed[x] & 15]}) {
        for (size_t k = 0; k < pixel_bytes; ++k) *at++ = colour[k];
      }
    }
  }
  return picture;
}

// The caller's buffer with guard bytes on both sides; every byte starts as
// a value of its own, so a stray write anywhere shows.
class GuardedOutput {
 public:
  explicit GuardedOutput(size_t size) : bytes_(size + 2 * kGuard, kFill) {}
  // Makes it a fresh buffer of `size` bytes, keeping the memory it has.
  void Reset(size_t size) { bytes_.assign(size + 2 * kGuard, kFill); }
  uint8_t* out() { return bytes_.data() + kGuard; }
  const uint8_t* out() const { return bytes_.data() + kGuard; }
  size_t size() const { return bytes_.size() - 2 * kGuard; }
  // Whether bytes [begin, end) of the buffer (guards outside it) still hold
  // their first value. Whole runs at a time: the fuzz target checks
  // megabytes per input.
  bool Untouched(ptrdiff_t begin, ptrdiff_t end) const {
    static const std::vector<uint8_t> pristine(4096, kFill);
    for (ptrdiff_t at = begin; at < end;) {
      const size_t run = std::min<size_t>(pristine.size(), static_cast<size_t>(end - at));
      if (std::memcmp(bytes_.data() + kGuard + at, pristine.data(), run) != 0) return false;
      at += static_cast<ptrdiff_t>(run);
    }
    return true;
  }
  bool AllUntouched() const {
    return Untouched(-static_cast<ptrdiff_t>(kGuard), static_cast<ptrdiff_t>(size() + kGuard));
  }

 private:
  // Guards and padding must never be written at all; rows left as they
  // were after a stop hold it too, which a decoder writing rows there would
  // match only by writing this very byte everywhere.
  static constexpr uint8_t kFill = 0xA5;
  static constexpr size_t kGuard = 64;
  std::vector<uint8_t> bytes_;
};

struct Layout {
  maki_format format;
  maki_row_order order;
  size_t stride;  // 0: tight
};

// The C API's callback over decode_record's record of the reports.
inline int RecordReport(int numerator, int denominator, void* user_data) {
  return static_cast<decode_record::Progress*>(user_data)->Report(numerator, denominator);
}

// maki_decode's options for `layout`, its reports kept in `progress`.
inline maki_decode_options OptionsFor(const Layout& layout, decode_record::Progress* progress) {
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = layout.format;
  options.row_order = layout.order;
  options.stride = layout.stride;
  options.progress = RecordReport;
  options.progress_user_data = progress;
  return options;
}

inline size_t StrideOf(const Layout& layout) {
  return layout.stride == 0 ? maki_row_bytes(layout.format) : layout.stride;
}

inline size_t OutSize(const Layout& layout) {
  return 399 * StrideOf(layout) + maki_row_bytes(layout.format);
}

// "" when rows 0 to final_rows - 1 hold those of `expected` (from
// ExpectedPicture in the layout's format), and every other byte (later
// rows, padding between rows, the guards) is untouched.
inline std::string CheckOutput(const GuardedOutput& output, const Layout& layout,
                               const std::vector<uint8_t>& expected, int final_rows) {
  const size_t stride = StrideOf(layout), row_bytes = maki_row_bytes(layout.format);
  const uint8_t* out = output.out();
  for (int r = 0; r < 400; ++r) {
    const int place = layout.order == MAKI_ROWS_TOP_DOWN ? r : 399 - r;
    const ptrdiff_t start = static_cast<ptrdiff_t>(place * stride);
    if (r < final_rows) {
      if (std::memcmp(out + start, expected.data() + r * row_bytes, row_bytes) != 0) {
        return "row " + std::to_string(r) + " differs";
      }
    } else if (!output.Untouched(start, start + static_cast<ptrdiff_t>(row_bytes))) {
      return "row " + std::to_string(r) + " was written";
    }
  }
  for (int place = 0; place < 399; ++place) {
    const ptrdiff_t gap = static_cast<ptrdiff_t>(place * stride + row_bytes);
    if (!output.Untouched(gap, static_cast<ptrdiff_t>((place + 1) * stride))) {
      return "padding after row place " + std::to_string(place) + " was written";
    }
  }
  const ptrdiff_t end = static_cast<ptrdiff_t>(OutSize(layout));
  if (!output.Untouched(-64, 0) || !output.Untouched(end, end + 64)) return "a guard was written";
  return "";
}

}  // namespace decoded_rows
