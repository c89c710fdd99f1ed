// The picture record of a header whose flags ask for double-width pixels:
// 640 by 200 at a density of 2 by 1, 4 bits deep, at the origin. Any info
// struct with these field names will do (libmaki's, the converter's).
#pragma once

#include <gtest/gtest.h>

namespace double_width_record {

template <typename Info>
void ExpectRecord(const Info& info) {
  EXPECT_EQ(info.left, 0);
  EXPECT_EQ(info.top, 0);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 200);
  EXPECT_EQ(info.x_density, 2);
  EXPECT_EQ(info.y_density, 1);
  EXPECT_EQ(info.depth, 4);
}

}  // namespace double_width_record
