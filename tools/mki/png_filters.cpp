/*
 * Replaces each byte of a row by its difference from a predicted byte. FilterRow chooses a
 * FilterRowAs instance once per row, and that calls Predict for each byte with the filter fixed at
 * compile time. Predictions read the unfiltered bytes of the row, so `out` must not overlap `row`
 * or `above`.
 */
#include "tools/mki/png_filters.h"

#include <cstdlib>

namespace mki_tool {

uint8_t Paeth(int left, int above, int above_left) {
  // With left 10, above 20 and above-left 12 the estimate is 18, the distances 8, 2 and 6, and
  // above wins. It can run from -255 to 510, hence int.
  const int estimate = left + above - above_left;
  const int to_left = std::abs(estimate - left);
  const int to_above = std::abs(estimate - above);
  const int to_above_left = std::abs(estimate - above_left);
  if (to_left <= to_above && to_left <= to_above_left) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(to_above <= to_above_left ? above : above_left);
}

namespace {

template <Filter kFilter>
inline int Predict(int left, int up, int up_left) {
  switch (kFilter) {
    case kNone: return 0;
    case kSub: return left;
    case kUp: return up;
    // Summed as int, so 200 and 101 give 150 without wrapping at 256.
    case kAverage: return (left + up) / 2;
    case kPaeth: return Paeth(left, up, up_left);
  }
  return 0;
}

// One filter per loop, and the first pixel (nothing to its left) apart, so
// that the compiler can vectorise the loops of the simple filters.
template <Filter kFilter>
void FilterRowAs(const uint8_t* row, const uint8_t* above, size_t row_bytes, size_t pixel,
                 uint8_t* out) {
  // Capped for a row shorter than one pixel.
  const size_t first = pixel < row_bytes ? pixel : row_bytes;
  for (size_t i = 0; i < first; ++i) {
    out[i] = static_cast<uint8_t>(row[i] - Predict<kFilter>(0, above[i], 0));
  }
  for (size_t i = first; i < row_bytes; ++i) {
    // Wraps modulo 256: 5 less a prediction of 10 is stored as 251, and adding 10 back gives 5.
    out[i] = static_cast<uint8_t>(
        row[i] - Predict<kFilter>(row[i - pixel], above[i], above[i - pixel]));
  }
}

}  // namespace

void FilterRow(Filter filter, const uint8_t* row, const uint8_t* above, size_t row_bytes,
               size_t pixel, uint8_t* out) {
  switch (filter) {
    case kNone: FilterRowAs<kNone>(row, above, row_bytes, pixel, out); break;
    case kSub: FilterRowAs<kSub>(row, above, row_bytes, pixel, out); break;
    case kUp: FilterRowAs<kUp>(row, above, row_bytes, pixel, out); break;
    case kAverage: FilterRowAs<kAverage>(row, above, row_bytes, pixel, out); break;
    case kPaeth: FilterRowAs<kPaeth>(row, above, row_bytes, pixel, out); break;
  }
}

}  // namespace mki_tool
