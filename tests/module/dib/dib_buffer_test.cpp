/*
 * Pins down the memory layout DibBuffer produces: row and colour-table sizes, the two global
 * blocks Create allocates and locks, the header fields and default palettes, and what Unlock
 * leaves behind. Create reports success as -1, and tests assert that before following any pointer.
 * Expected sizes are literals, so a mistake in the geometry helpers cannot hide in the
 * expectation. The header block is a 40-byte BITMAPINFOHEADER, then the colour table, then 4 spare
 * bytes. Tests that call Create hold the buffer in OwnedDib, which unlocks and frees both blocks
 * even when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dib/dib_buffer.h"
#include "tests/module/dib/dib_test_support.h"

namespace dib_test {
namespace {

// A count of 0 gives true without reading a byte.
bool AllBytesAre(const uint8_t* bytes, size_t count, uint8_t value) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(DibBufferCreate, ScreenPictureGeometryAndZeroedColourTable) {
  OwnedDib owned;
  DibBuffer& dib = owned.dib;
  ASSERT_EQ(dib.Create(640, 400, 4, kNoPalette), -1);
  ASSERT_NE(dib.header, nullptr);
  ASSERT_NE(dib.pixels, nullptr);

  // 40 header bytes + 16 entries of 4 bytes + 4 spare bytes = 108.
  EXPECT_EQ(GlobalSize(dib.header_handle), 108u);
  // 16 entries and the spare 4 bytes.
  EXPECT_TRUE(AllBytesAre(owned.HeaderBytes() + 40, 68, 0));
  // 640 pixels of 4 bits are 320 bytes, already a multiple of 4, so the row has no padding.
  EXPECT_EQ(dib.stride, 320);
  EXPECT_EQ(GlobalSize(dib.pixel_handle), 400u * 320u);
  EXPECT_TRUE(AllBytesAre(dib.pixels, 400 * 320, 0));
  EXPECT_EQ(dib.header->bmiHeader.biWidth, 640);
  EXPECT_EQ(dib.header->bmiHeader.biHeight, 400);
  EXPECT_EQ(dib.header->bmiHeader.biBitCount, 4);
}

TEST(DibBufferGeometry, RowBytesByDepthAndWidth) {
  struct Case {
    int32_t depth, width, bytes;
  };
  // Rows are rounded up to 4 bytes: 33 pixels at 1 bit need 5 bytes and take 8, 5 pixels at 24
  // bits need 15 and take 16. Depths other than 1, 4, 8, 16, 24 and 32 give 0, which later makes
  // the pixel block empty instead of failing.
  const Case cases[] = {
      {1, 1, 4},    {1, 32, 4},   {1, 33, 8},     {4, 1, 4},    {4, 8, 4},   {4, 9, 8},
      {8, 4, 4},    {8, 5, 8},    {16, 2, 4},     {16, 3, 8},   {24, 1, 4},  {24, 2, 8},
      {24, 3, 12},  {24, 4, 12},  {24, 5, 16},    {24, 640, 1920}, {32, 3, 12},
      {32, 640, 2560}, {4, 0, 0}, {2, 100, 0},    {15, 100, 0}, {0, 100, 0}, {3, 100, 0},
      {-1, 100, 0}, {33, 100, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DibBuffer::RowBytes(c.width, c.depth), c.bytes)
        << "depth " << c.depth << ", width " << c.width;
  }
}

TEST(DibBufferGeometry, ColorTableBytesByDepth) {
  struct Case {
    int32_t depth, bytes;
  };
  // Up to 8 bits the table has 4 bytes for each of the 2^depth colours, so 8 bits give 256 * 4 =
  // 1024. 16 and 32 bits still reserve 12 bytes, while 24 bits and unknown depths reserve none.
  const Case cases[] = {{1, 8},  {4, 64}, {8, 1024}, {16, 12}, {32, 12}, {24, 0},
                        {2, 0},  {15, 0}, {0, 0},    {-4, 0},  {64, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DibBuffer::ColorTableBytes(c.depth), c.bytes) << "depth " << c.depth;
  }
}

// Unknown depths get a bare 44-byte header and an empty pixel block.
TEST(DibBufferCreate, BlockSizesPerDepth) {
  struct Case {
    int32_t depth;
    size_t header_bytes, stride;
  };
  // Header bytes are 40 + table + 4, so 16 bits give 40 + 12 + 4 = 56. The stride is for 3 pixels:
  // at 16 bits 6 bytes round up to 8, at 24 bits 9 round up to 12.
  const Case cases[] = {{1, 52, 4},  {4, 108, 4}, {8, 1068, 4}, {16, 56, 8},
                        {24, 44, 12}, {32, 56, 12}, {7, 44, 0},  {2, 44, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    OwnedDib owned;
    DibBuffer& dib = owned.dib;
    ASSERT_EQ(dib.Create(3, 2, c.depth, kNoPalette), -1);
    EXPECT_EQ(GlobalSize(dib.header_handle), c.header_bytes);
    EXPECT_EQ(dib.stride, static_cast<int32_t>(c.stride));
    EXPECT_EQ(GlobalSize(dib.pixel_handle), 2 * c.stride);
    // A block of size 0 locks to null, so null pixels here mean an empty picture and not a failed
    // Create.
    EXPECT_EQ(dib.pixels == nullptr, c.stride == 0);
    EXPECT_EQ(dib.header->bmiHeader.biBitCount, c.depth);
    EXPECT_TRUE(AllBytesAre(owned.HeaderBytes() + 40, c.header_bytes - 40, 0));
  }
}

TEST(DibBufferCreate, FillsEveryHeaderField) {
  OwnedDib owned;
  // Width, height and depth all differ, so swapped arguments would show up in the fields below.
  ASSERT_EQ(owned.dib.Create(5, 3, 24, kNoPalette), -1);
  const BITMAPINFOHEADER& info = owned.dib.header->bmiHeader;
  EXPECT_EQ(info.biSize, 40u);
  EXPECT_EQ(info.biWidth, 5);
  EXPECT_EQ(info.biHeight, 3);
  EXPECT_EQ(info.biPlanes, 1);
  EXPECT_EQ(info.biBitCount, 24);
  EXPECT_EQ(info.biCompression, 0u);
  EXPECT_EQ(info.biSizeImage, 0u);
  EXPECT_EQ(info.biXPelsPerMeter, 2834);
  EXPECT_EQ(info.biYPelsPerMeter, 2834);
  EXPECT_EQ(info.biClrUsed, 0u);
  EXPECT_EQ(info.biClrImportant, 0u);
}

TEST(DibBufferCreate, GreyRampAtOneFourAndEightBits) {
  struct Case {
    int32_t depth, entries, step;
  };
  // The step is 255 / (entries - 1), so the last entry is full white: 15 * 17 = 255 at 4 bits.
  const Case cases[] = {{1, 2, 255}, {4, 16, 17}, {8, 256, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    OwnedDib owned;
    ASSERT_EQ(owned.dib.Create(8, 1, c.depth, kGreyRamp), -1);
    for (int i = 0; i < c.entries; ++i) {
      const uint8_t grey = static_cast<uint8_t>(i * c.step);
      const uint8_t expected[4] = {grey, grey, grey, 0};
      ASSERT_EQ(std::memcmp(owned.Entry(i), expected, 4), 0) << "entry " << i;
    }
    // The index one past the last colour addresses the 4 spare bytes, which the ramp must not
    // reach.
    EXPECT_TRUE(AllBytesAre(owned.Entry(c.entries), 4, 0)) << "spare entry";
  }
}

TEST(DibBufferCreate, EightColourPaletteLeavesLaterEntriesZero) {
  // Blue, green, red of entries 0 to 7.
  const uint8_t kColours[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 0, 255},
                                  {255, 0, 255}, {0, 255, 0},   {255, 255, 0},
                                  {0, 255, 255}, {255, 255, 255}};
  for (int32_t depth : {4, 8}) {
    SCOPED_TRACE(depth);
    OwnedDib owned;
    ASSERT_EQ(owned.dib.Create(8, 1, depth, kEightColors), -1);
    for (int i = 0; i < 8; ++i) {
      const uint8_t expected[4] = {kColours[i][0], kColours[i][1], kColours[i][2], 0};
      EXPECT_EQ(std::memcmp(owned.Entry(i), expected, 4), 0) << "entry " << i;
    }
    // The end of the block, spare bytes included. At 4 bits that is 108, and the eight colours end
    // at 40 + 32 = 72, so 36 bytes must still be zero.
    const size_t table_end = 40 + DibBuffer::ColorTableBytes(depth) + 4;
    EXPECT_TRUE(AllBytesAre(owned.Entry(8), table_end - (40 + 32), 0));
  }
}

// FillHeader into a sentinel-filled block: a default palette is written only
// where it fits whole, and nothing lands after the entries it writes.
TEST(DibBufferFillHeader, WritesOnlyPalettesThatFit) {
  struct Case {
    int32_t depth, kind, written_bytes;
  };
  // Eight colours take 32 bytes and so do not fit the 8-byte table of a 1-bit picture. The last
  // row passes a kind that is none of the three named ones, which writes nothing.
  const Case cases[] = {
      {1, kGreyRamp, 8},     {4, kGreyRamp, 64},    {8, kGreyRamp, 1024},
      {4, kEightColors, 32}, {8, kEightColors, 32}, {16, kGreyRamp, 0},
      {2, kGreyRamp, 0},     {0, kGreyRamp, 0},     {-1, kGreyRamp, 0},
      {24, kGreyRamp, 0},    {1, kEightColors, 0},  {24, kEightColors, 0},
      {16, kEightColors, 0}, {32, kEightColors, 0}, {4, kNoPalette, 0},
      {4, 3, 0},
  };
  // Room for the largest table, 1024 bytes, plus 64 guard bytes that still hold the sentinel if
  // the 8-bit ramp stops where it should.
  constexpr size_t kBlockBytes = 40 + 1024 + 64;
  constexpr uint8_t kSentinel = 0xA5;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", kind " << c.kind);
    // Aligned because the bytes are accessed through a BITMAPINFO pointer, whose header has 32-bit
    // fields.
    alignas(4) uint8_t block[kBlockBytes];
    std::memset(block, kSentinel, sizeof block);
    // The header points at the stack and both handles stay null, so there is nothing to unlock or
    // free.
    DibBuffer dib{};
    dib.header = reinterpret_cast<BITMAPINFO*>(block);
    dib.FillHeader(3, 2, c.depth, c.kind);

    // The reserved byte must be overwritten with 0, which also proves that the entry was written;
    // the colours themselves are checked in the Create tests.
    for (int32_t i = 0; i < c.written_bytes / 4; ++i) {
      ASSERT_EQ(block[40 + 4 * i + 3], 0) << "reserved byte of entry " << i;
    }
    EXPECT_TRUE(AllBytesAre(block + 40 + c.written_bytes, kBlockBytes - 40 - c.written_bytes,
                            kSentinel));
  }
}

TEST(DibBufferUnlock, KeepsHandlesAndClearsPointers) {
  OwnedDib owned;
  DibBuffer& dib = owned.dib;
  ASSERT_EQ(dib.Create(16, 2, 8, kGreyRamp), -1);
  // Copied before Unlock, so that the comparison below would notice a handle that was cleared or
  // replaced.
  const HGLOBAL header_handle = dib.header_handle;
  const HGLOBAL pixel_handle = dib.pixel_handle;
  dib.Unlock();
  EXPECT_EQ(dib.header_handle, header_handle);
  EXPECT_EQ(dib.pixel_handle, pixel_handle);
  EXPECT_EQ(dib.header, nullptr);
  EXPECT_EQ(dib.pixels, nullptr);
  EXPECT_EQ(GlobalSize(header_handle), 1068u);  // still a live block
}

// Unlock must accept a buffer that never went through Create, with both handles null.
TEST(DibBufferUnlock, FreshBufferStaysFresh) {
  DibBuffer dib{};
  dib.Unlock();
  EXPECT_EQ(dib.header_handle, nullptr);
  EXPECT_EQ(dib.pixel_handle, nullptr);
  EXPECT_EQ(dib.header, nullptr);
  EXPECT_EQ(dib.pixels, nullptr);
}

// A picture without rows still gets a header with the asked geometry; the
// empty pixel block locks to null.
TEST(DibBufferCreate, EmptyPixelBlockSucceedsWithNullPixels) {
  struct Case {
    int32_t width, height, depth;
  };
  // Each case empties the pixel block differently: a zero width, zero rows of a nonzero stride,
  // and a depth whose row size is 0.
  const Case cases[] = {{0, 400, 4}, {16, 0, 8}, {640, 400, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.depth);
    OwnedDib owned;
    DibBuffer& dib = owned.dib;
    ASSERT_EQ(dib.Create(c.width, c.height, c.depth, kGreyRamp), -1);
    // The handle tells an empty block from a failed allocation, since the pixel pointer is null
    // either way.
    EXPECT_NE(dib.pixel_handle, nullptr);
    EXPECT_EQ(dib.pixels, nullptr);
    EXPECT_EQ(GlobalSize(dib.pixel_handle), 0u);
    ASSERT_NE(dib.header, nullptr);
    EXPECT_EQ(dib.header->bmiHeader.biWidth, c.width);
    EXPECT_EQ(dib.header->bmiHeader.biHeight, c.height);
    EXPECT_EQ(dib.header->bmiHeader.biBitCount, c.depth);
  }
}

}  // namespace
}  // namespace dib_test
