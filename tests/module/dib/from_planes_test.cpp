#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dib/dib_buffer.h"
#include "tests/module/dib/dib_test_support.h"

namespace dib_test {
namespace {

constexpr int kPitch = 80;

// Four planes of `height` rows of 80 bytes, exactly as large as a 640-pixel
// picture needs.
struct Planes {
  explicit Planes(int32_t height, uint8_t fill = 0) {
    for (auto& plane : bytes) plane.assign(static_cast<size_t>(kPitch) * height, fill);
  }
  void SetBit(int plane, int32_t x, int32_t y) {
    bytes[plane][kPitch * y + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  const uint8_t* operator[](int plane) const { return bytes[plane].data(); }

  std::vector<uint8_t> bytes[4];
};

int32_t Convert(OwnedDib& owned, const uint8_t* palette, int32_t width, int32_t height,
                const Planes& planes, bool four_planes) {
  return owned.dib.FromPlanes(palette, width, height, planes[0], planes[1], planes[2],
                              four_planes ? planes[3] : nullptr);
}

bool AllBytesAre(const uint8_t* bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(FromPlanes, ThreeFullPlanesGiveWhiteEverywhere) {
  const Planes planes(3, 0xFF);
  OwnedDib owned;
  ASSERT_EQ(Convert(owned, nullptr, 640, 3, planes, false), -1);
  EXPECT_EQ(owned.dib.stride, 320);
  EXPECT_TRUE(AllBytesAre(owned.dib.pixels, 3 * 320, 0x77));
  EXPECT_EQ(owned.dib.header->bmiHeader.biBitCount, 4);
  const uint8_t white[4] = {255, 255, 255, 0};
  EXPECT_EQ(std::memcmp(owned.Entry(7), white, 4), 0);
}

// One bit set in a 16 x 2 picture; row 0 of every plane is full of ones from
// byte 2 on, beyond the picture's width, so a row pitch taken from the width
// rather than 80 bytes shows up in row 1.
TEST(FromPlanes, EachBitLandsInItsPixelAndNibble) {
  struct Case {
    int plane;
    int32_t x, y;
    uint8_t stored;  // the byte that holds pixel x
  };
  const Case cases[] = {
      {0, 0, 0, 0x10},  {2, 1, 0, 0x04}, {1, 7, 0, 0x02},  {3, 8, 0, 0x80},
      {0, 0, 1, 0x10},  {1, 9, 1, 0x02}, {2, 15, 1, 0x04}, {3, 14, 1, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "plane " << c.plane << ", x " << c.x << ", y " << c.y);
    Planes planes(2);
    for (auto& plane : planes.bytes) std::memset(plane.data() + 2, 0xFF, kPitch - 2);
    planes.SetBit(c.plane, c.x, c.y);
    OwnedDib owned;
    ASSERT_EQ(Convert(owned, nullptr, 16, 2, planes, true), -1);
    ASSERT_EQ(owned.dib.stride, 8);

    std::vector<uint8_t> expected(2 * 8, 0);
    expected[(1 - c.y) * 8 + c.x / 2] = c.stored;
    EXPECT_EQ(std::vector<uint8_t>(owned.dib.pixels, owned.dib.pixels + 16), expected);
  }
}

TEST(FromPlanes, OddWidthLeavesRowPaddingZero) {
  const Planes planes(2, 0xFF);  // bits for x = 5 to 7 set too
  OwnedDib owned;
  ASSERT_EQ(Convert(owned, nullptr, 5, 2, planes, false), -1);
  ASSERT_EQ(owned.dib.stride, 4);
  const uint8_t row[4] = {0x77, 0x77, 0x70, 0x00};
  EXPECT_EQ(std::memcmp(owned.PictureRow(2, 0), row, 4), 0);
  EXPECT_EQ(std::memcmp(owned.PictureRow(2, 1), row, 4), 0);
}

// Without a palette, colours 8 to 15 have zero (black) entries.
TEST(FromPlanes, FourthPlaneAddsEight) {
  Planes planes(2);
  planes.bytes[3].assign(planes.bytes[3].size(), 0xFF);
  OwnedDib owned;
  ASSERT_EQ(Convert(owned, nullptr, 8, 2, planes, true), -1);
  EXPECT_TRUE(AllBytesAre(owned.dib.pixels, 2 * 4, 0x88));
  const uint8_t blue[4] = {255, 0, 0, 0};
  EXPECT_EQ(std::memcmp(owned.Entry(1), blue, 4), 0);
  EXPECT_TRUE(AllBytesAre(owned.Entry(8), 8 * 4 + 4, 0));
}

TEST(FromPlanes, CopiesEightOrSixteenPaletteEntries) {
  uint8_t palette[16 * 4];
  for (int i = 0; i < 16; ++i) {
    const uint8_t entry[4] = {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 17),
                              static_cast<uint8_t>(i + 33), 0x99};
    std::memcpy(palette + 4 * i, entry, 4);
  }
  for (bool four_planes : {false, true}) {
    SCOPED_TRACE(four_planes ? "four planes" : "three planes");
    const Planes planes(1);
    OwnedDib owned;
    ASSERT_EQ(Convert(owned, palette, 8, 1, planes, four_planes), -1);
    const int copied = four_planes ? 16 : 8;
    for (int i = 0; i < copied; ++i) {
      const uint8_t expected[4] = {palette[4 * i], palette[4 * i + 1], palette[4 * i + 2], 0};
      EXPECT_EQ(std::memcmp(owned.Entry(i), expected, 4), 0) << "entry " << i;
    }
    EXPECT_TRUE(AllBytesAre(owned.Entry(copied), (16 - copied) * 4 + 4, 0));
  }
}

// The planes are null: nothing may be read when there is no pixel.
TEST(FromPlanes, EmptyPictureReadsNoPlane) {
  struct Case {
    int32_t width, height;
  };
  for (const Case& c : {Case{0, 3}, Case{8, 0}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    OwnedDib owned;
    ASSERT_EQ(owned.dib.FromPlanes(nullptr, c.width, c.height, nullptr, nullptr, nullptr,
                                   nullptr),
              -1);
    EXPECT_EQ(owned.dib.pixels, nullptr);
    EXPECT_EQ(owned.dib.header->bmiHeader.biWidth, c.width);
  }
}

// Beyond 640 pixels a row would run into the next one and the last row past
// the plane's end: refused before any block is allocated.
TEST(FromPlanes, WidthAbove640IsRefusedBeforeCreating) {
  const Planes planes(2, 0xFF);
  for (int32_t width : {641, INT_MAX}) {
    SCOPED_TRACE(width);
    OwnedDib owned;
    EXPECT_EQ(Convert(owned, nullptr, width, 2, planes, true), 0);
    EXPECT_EQ(owned.dib.header_handle, nullptr);
    EXPECT_EQ(owned.dib.pixel_handle, nullptr);
    EXPECT_EQ(owned.dib.header, nullptr);
    EXPECT_EQ(owned.dib.pixels, nullptr);
  }
}

}  // namespace
}  // namespace dib_test
