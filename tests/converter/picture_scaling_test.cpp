// Thumbnails: the size that fits, and area averaging in linear light.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "converter/picture_scaling.h"

namespace {

using mki_tool::PackedPicture;
using mki_tool::PictureSize;
using mki_tool::RgbPicture;
using mki_tool::ScaleDown;
using mki_tool::SizeToFit;

RgbPicture Filled(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
  RgbPicture picture{width, height, {}};
  for (size_t i = 0; i < size_t{width} * height; ++i) picture.rgb.insert(picture.rgb.end(), {r, g, b});
  return picture;
}

TEST(SizeToFit, KeepsTheAspectAndNeverGrows) {
  const struct {
    uint32_t box;
    uint32_t width, height;
  } cases[] = {
      {128, 128, 80}, {256, 256, 160}, {100, 100, 63}, {1, 1, 1},
      {3, 3, 2},      {639, 639, 399}, {640, 640, 400}, {4096, 640, 400},
  };
  for (const auto& c : cases) {
    const PictureSize size = SizeToFit(640, 400, c.box);
    EXPECT_EQ(size.width, c.width) << c.box;
    EXPECT_EQ(size.height, c.height) << c.box;
  }
}

TEST(ScaleDown, OneColourStaysThatColour) {
  for (const uint8_t value : {0, 1, 77, 128, 254, 255}) {
    const RgbPicture scaled = ScaleDown(Filled(640, 400, value, 255 - value, value / 2), {100, 63});
    ASSERT_EQ(scaled.rgb.size(), 100u * 63 * 3);
    for (size_t i = 0; i < scaled.rgb.size(); i += 3) {
      ASSERT_EQ(scaled.rgb[i], value);
      ASSERT_EQ(scaled.rgb[i + 1], 255 - value);
      ASSERT_EQ(scaled.rgb[i + 2], value / 2);
    }
  }
}

// A black and white checkerboard is half the light of white: sRGB 188, not
// the 128 that averaging the stored values would give.
TEST(ScaleDown, DitheringKeepsItsBrightness) {
  RgbPicture board = Filled(640, 400, 0, 0, 0);
  for (uint32_t y = 0; y < 400; ++y) {
    for (uint32_t x = (y % 2); x < 640; x += 2) {
      for (int c = 0; c < 3; ++c) board.rgb[(size_t{y} * 640 + x) * 3 + c] = 255;
    }
  }
  const RgbPicture scaled = ScaleDown(board, {160, 100});
  for (uint8_t value : scaled.rgb) ASSERT_EQ(value, 188);
}

// Each output pixel averages exactly the area it covers, also when the step
// is not a whole number: a left half white, right half black picture keeps a
// sharp edge where it falls on a pixel boundary, and a blend where it does not.
TEST(ScaleDown, AveragesTheCoveredArea) {
  RgbPicture halves = Filled(6, 1, 0, 0, 0);
  for (size_t i = 0; i < 9; ++i) halves.rgb[i] = 255;  // pixels 0 to 2 white
  const RgbPicture by_two = ScaleDown(halves, {3, 1});  // [0,2) [2,4) [4,6)
  EXPECT_EQ(by_two.rgb[0], 255);
  EXPECT_EQ(by_two.rgb[3], 188);  // half of pixel 2 and half of pixel 3
  EXPECT_EQ(by_two.rgb[6], 0);
  const RgbPicture by_three = ScaleDown(halves, {2, 1});
  EXPECT_EQ(by_three.rgb[0], 255);
  EXPECT_EQ(by_three.rgb[3], 0);
}

// Every code, each channel on its own: light and back gives the code again.
TEST(ScaleDown, EveryCodeComesBackAsItself) {
  for (int value = 0; value < 256; ++value) {
    const uint8_t v = static_cast<uint8_t>(value);
    const RgbPicture scaled = ScaleDown(Filled(8, 4, v, 255 - v, v ^ 0x55), {3, 2});
    for (size_t i = 0; i < scaled.rgb.size(); i += 3) {
      ASSERT_EQ(scaled.rgb[i], v);
      ASSERT_EQ(scaled.rgb[i + 1], 255 - v);
      ASSERT_EQ(scaled.rgb[i + 2], v ^ 0x55);
    }
  }
}

// A 16-colour picture scales as the same picture in RGB does, pixel for
// pixel: its palette table holds the same light, left pixel high.
TEST(ScaleDown, PackedPictureAsItsColours) {
  std::mt19937 random(7);
  PackedPicture packed;
  packed.width = 641;  // odd: the last byte holds one pixel
  packed.height = 400;
  for (auto& colour : packed.palette) {
    colour = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
              static_cast<uint8_t>(random())};
  }
  const size_t row_bytes = (packed.width + 1) / 2;
  packed.rows.resize(row_bytes * packed.height);
  for (uint8_t& pair : packed.rows) pair = static_cast<uint8_t>(random());
  RgbPicture rgb{packed.width, packed.height, {}};
  for (uint32_t y = 0; y < packed.height; ++y) {
    for (uint32_t x = 0; x < packed.width; ++x) {
      const uint8_t pair = packed.rows[y * row_bytes + x / 2];
      const auto& c = packed.palette[x % 2 == 0 ? pair >> 4 : pair & 15];
      rgb.rgb.insert(rgb.rgb.end(), {c.red, c.green, c.blue});
    }
  }
  for (const PictureSize size : {PictureSize{256, 160}, PictureSize{100, 63}, PictureSize{1, 1}}) {
    EXPECT_EQ(ScaleDown(packed, size).rgb, ScaleDown(rgb, size).rgb) << size.width;
  }
}

}  // namespace
