// The row filters of the PNGs mki writes: a reader undoes them exactly, so a
// wrong prediction is a wrong picture.
#include <gtest/gtest.h>

#include <vector>

#include "tools/mki/png_filters.h"

namespace {

using mki_tool::Paeth;

// Each of the three can win, and every tie goes left, then above.
TEST(Paeth, NearestOfTheThreeWithTiesToLeftThenAbove) {
  const struct {
    int left, above, above_left, predicted;
  } cases[] = {
      {20, 10, 10, 20},   // left nearest
      {10, 20, 10, 20},   // above nearest
      {10, 20, 15, 15},   // above-left nearest
      {6, 12, 10, 6},     // left ties above-left: left
      {12, 6, 10, 6},     // above ties above-left: above
      {7, 7, 3, 7},       // left ties above (same value)
      {5, 5, 5, 5},
      {255, 0, 255, 0},   // the estimate below zero
      {0, 255, 0, 255},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Paeth(c.left, c.above, c.above_left), c.predicted)
        << c.left << " " << c.above << " " << c.above_left;
  }
}

// Two RGB pixels under every filter: the neighbours are a whole pixel (three
// bytes) away, zeros at the row's start, and the Paeth bytes meet its ties.
TEST(FilterRow, EveryFilterPredictsFromWholePixels) {
  const std::vector<uint8_t> above = {10, 10, 5, 12, 6, 5};
  const std::vector<uint8_t> row = {6, 12, 5, 100, 100, 100};
  const struct {
    mki_tool::Filter filter;
    std::vector<uint8_t> out;
  } cases[] = {
      {mki_tool::kNone, {6, 12, 5, 100, 100, 100}},
      {mki_tool::kSub, {6, 12, 5, 94, 88, 95}},
      {mki_tool::kUp, {252, 2, 0, 88, 94, 95}},
      {mki_tool::kAverage, {1, 7, 3, 91, 91, 95}},
      {mki_tool::kPaeth, {252, 2, 0, 94, 94, 95}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out(row.size());
    mki_tool::FilterRow(c.filter, row.data(), above.data(), row.size(), 3, out.data());
    EXPECT_EQ(out, c.out) << "filter " << int{c.filter};
  }
}

}  // namespace
