#include "tools/mki/png_filters.h"

#include <cstdlib>

namespace mki_tool {

uint8_t Paeth(int left, int above, int above_left) {
  const int estimate = left + above - above_left;
  const int to_left = std::abs(estimate - left);
  const int to_above = std::abs(estimate - above);
  const int to_above_left = std::abs(estimate - above_left);
  if (to_left <= to_above && to_left <= to_above_left) return static_cast<uint8_t>(left);
  return static_cast<uint8_t>(to_above <= to_above_left ? above : above_left);
}

void FilterRow(Filter filter, const uint8_t* row, const uint8_t* above, size_t row_bytes,
               size_t pixel, uint8_t* out) {
  for (size_t i = 0; i < row_bytes; ++i) {
    const int left = i >= pixel ? row[i - pixel] : 0;
    const int up = above[i];
    const int up_left = i >= pixel ? above[i - pixel] : 0;
    int predicted = 0;
    switch (filter) {
      case kNone: predicted = 0; break;
      case kSub: predicted = left; break;
      case kUp: predicted = up; break;
      case kAverage: predicted = (left + up) / 2; break;
      case kPaeth: predicted = Paeth(left, up, up_left); break;
    }
    out[i] = static_cast<uint8_t>(row[i] - predicted);
  }
}

}  // namespace mki_tool
