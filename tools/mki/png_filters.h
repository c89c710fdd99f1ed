// The PNG row filters: each byte stored as its difference from a
// prediction made of the bytes to its left, above, and above-left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mki_tool {

// The filter types, as the byte before each row names them.
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// The Paeth prediction: of left, above and above-left, the one nearest to
// left + above - above-left; on a tie left before above before above-left,
// as every PNG reader undoes it.
uint8_t Paeth(int left, int above, int above_left);

// `row` under `filter` into `out` (row_bytes each); `pixel` bytes make a
// pixel, `above` is the row before (zeros for the first).
void FilterRow(Filter filter, const uint8_t* row, const uint8_t* above, size_t row_bytes,
               size_t pixel, uint8_t* out);

}  // namespace mki_tool
