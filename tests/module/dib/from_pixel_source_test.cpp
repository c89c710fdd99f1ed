/*
 * Runs FromPixelSource on small pictures whose pixels come from a RecordingSource, which also logs
 * each request. The tests compare the stored 24-bit rows byte for byte and the log call for call,
 * so both the storage order and the asking order are fixed. A picture without pixels must still
 * succeed, with an empty log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dib/dib_buffer.h"
#include "dib/pixel_source.h"
#include "tests/module/dib/dib_test_support.h"
#include "tests/module/dib/recording_source.h"

namespace dib_test {
namespace {

// Pixel (x, y) of the 3 x 2 picture is blue 16x + y, green 100 + x, red
// 200 + y at 8 bits, except (2, 1), given at 16 bits so that its high bytes
// must come out.
RawPixel SmallPicturePixel(int32_t x, int32_t y) {
  // The high bytes 0xAB, 0x12 and 0xFF are expected in the stored row; the low bytes would give
  // 0xCD, 0x34 and 0x00.
  if (x == 2 && y == 1) return RawPixel{0xABCD, 0x1234, 0xFF00, 16, 0};
  return RawPixel{16 * x + y, 100 + x, 200 + y, 8, 0};
}

TEST(FromPixelSource, ThreeByTwoPictureBottomUpInAskedOrder) {
  RecordingSource source(8);
  source.pixel_at = SmallPicturePixel;
  const SourcePicture picture{3, 2, PixelAccessor{&source, 0}};
  OwnedDib owned;
  DibBuffer& dib = owned.dib;
  ASSERT_EQ(dib.FromPixelSource(picture), -1);

  // A 24-bit picture has no colour table: 40 + 0 + 4 spare bytes.
  EXPECT_EQ(GlobalSize(dib.header_handle), 44u);
  EXPECT_EQ(dib.header->bmiHeader.biBitCount, 24);
  EXPECT_EQ(dib.header->bmiHeader.biWidth, 3);
  EXPECT_EQ(dib.header->bmiHeader.biHeight, 2);
  // 3 pixels of 3 bytes are 9, padded to 12.
  ASSERT_EQ(dib.stride, 12);
  ASSERT_EQ(GlobalSize(dib.pixel_handle), 24u);

  const std::vector<uint8_t> stored(dib.pixels, dib.pixels + 24);
  const std::vector<uint8_t> expected = {
      // stored row 0: picture row 1
      1, 100, 201, 17, 101, 201, 0xAB, 0x12, 0xFF, 0, 0, 0,
      // stored row 1: picture row 0
      0, 100, 200, 16, 101, 200, 32, 102, 200, 0, 0, 0,
  };
  EXPECT_EQ(stored, expected);
  // Pixels are asked for from the top row down although rows are stored bottom-up. Pixel (2, 1) is
  // requested like the others, even though it answers at 16 bits.
  EXPECT_EQ(source.calls, (std::vector<Call>{PixelCall(0, 0, 8), PixelCall(1, 0, 8),
                                             PixelCall(2, 0, 8), PixelCall(0, 1, 8),
                                             PixelCall(1, 1, 8), PixelCall(2, 1, 8)}));
}

TEST(FromPixelSource, EmptyPictureAsksForNoPixel) {
  // These pictures only carry the sizes; the one under test is built below around a fresh source,
  // so each log starts empty.
  for (const SourcePicture& size : {SourcePicture{0, 2, {}}, SourcePicture{3, 0, {}}}) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    RecordingSource source(8);
    const SourcePicture picture{size.width, size.height, PixelAccessor{&source, 0}};
    OwnedDib owned;
    ASSERT_EQ(owned.dib.FromPixelSource(picture), -1);
    EXPECT_EQ(owned.dib.pixels, nullptr);
    EXPECT_TRUE(source.calls.empty());
  }
}

}  // namespace
}  // namespace dib_test
