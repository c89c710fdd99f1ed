/*
 * Checks how DibBuffer's two palette loaders fill the colour table of a 4-bit buffer. Each test
 * gets a newly created buffer and feeds source bytes to LoadPalette, which takes four per colour,
 * or to LoadOrderedPalette, which takes three and a string naming their channels. The table is
 * then read back as raw bytes, so the stored layout is checked along with the values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "dib/dib_buffer.h"
#include "tests/module/dib/dib_test_support.h"

namespace dib_test {
namespace {

// A created 4-bit buffer; its colour table and spare entry span 68 bytes.
class PaletteTest : public testing::Test {
 protected:
  // Sixteen entries of 4 bytes, then the spare one, so whole-table comparisons also catch a write
  // just past entry 15.
  static constexpr size_t kTableBytes = 64 + 4;

  void SetUp() override { ASSERT_EQ(owned_.dib.Create(16, 1, 4, kEightColors), -1); }

  DibBuffer& dib() { return owned_.dib; }
  const uint8_t* Entry(int i) const { return owned_.Entry(i); }
  void ExpectEntry(int i, uint8_t blue, uint8_t green, uint8_t red) const {
    // The fourth byte must be 0 whatever the source held there.
    const uint8_t expected[4] = {blue, green, red, 0};
    EXPECT_EQ(std::memcmp(Entry(i), expected, 4), 0)
        << "entry " << i << " is " << int{Entry(i)[0]} << ", " << int{Entry(i)[1]} << ", "
        << int{Entry(i)[2]} << ", " << int{Entry(i)[3]};
  }

  OwnedDib owned_;
};

TEST_F(PaletteTest, CountOfZeroOrLessWritesNothing) {
  uint8_t before[kTableBytes];
  std::memcpy(before, Entry(0), kTableBytes);
  const uint8_t bytes[12] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (int32_t count : {0, -1, INT_MIN}) {
    dib().LoadPalette(bytes, count, 1);
    dib().LoadOrderedPalette(bytes, "GRB", count, 1);
    EXPECT_EQ(std::memcmp(Entry(0), before, kTableBytes), 0) << "count " << count;
  }
}

TEST_F(PaletteTest, OrderNamesTheByteOfEachChannel) {
  struct Case {
    const char* order;
    uint8_t blue, green, red;
  };
  // Triple 16, 32, 48; a letter in neither of the first two places means byte 2.
  const Case cases[] = {
      {"GRB", 48, 16, 32}, {"RGB", 48, 32, 16}, {"BGR", 16, 32, 48}, {"GGB", 48, 16, 48},
      {"grb", 48, 48, 48}, {"XYZ", 48, 48, 48}, {"RB", 32, 48, 16},
  };
  // For "GGB", green takes byte 0 (16), while red and blue are not in the first two places and
  // both take byte 2 (48).
  const uint8_t triple[3] = {16, 32, 48};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    dib().LoadOrderedPalette(triple, c.order, 1, 1);
    ExpectEntry(0, c.blue, c.green, c.red);
  }
}

TEST_F(PaletteTest, TriplesAreReadInSequence) {
  const uint8_t triples[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  dib().LoadOrderedPalette(triples, "GRB", 3, 1);
  ExpectEntry(0, 3, 1, 2);
  ExpectEntry(1, 6, 4, 5);
  ExpectEntry(2, 9, 7, 8);
}

TEST_F(PaletteTest, EntriesKeepTheirOrderAndDropTheFourthByte) {
  const uint8_t entries[8] = {1, 2, 3, 99, 4, 5, 6, 200};
  dib().LoadPalette(entries, 2, 1);
  ExpectEntry(0, 1, 2, 3);
  ExpectEntry(1, 4, 5, 6);
}

// Each channel keeps the low 8 bits of byte × scale, in both loaders.
TEST_F(PaletteTest, ScaleMultipliesAndWraps) {
  // Worked wraps: 16 × 17 = 272 leaves 16, and 15 × -1 = -15 leaves 241.
  struct Case {
    int32_t scale;
    uint8_t results[5];  // for the bytes 0, 1, 15, 16, 255
  };
  const uint8_t kBytes[5] = {0, 1, 15, 16, 255};
  const Case cases[] = {
      {0, {0, 0, 0, 0, 0}},        {1, {0, 1, 15, 16, 255}},   {17, {0, 17, 255, 16, 239}},
      {16, {0, 16, 240, 0, 240}},  {256, {0, 0, 0, 0, 0}},     {-1, {0, 255, 241, 240, 1}},
  };
  uint8_t entries[5 * 4];
  uint8_t triples[5 * 3];
  for (int i = 0; i < 5; ++i) {
    // All channels of a colour get the same byte, so one expected result serves all three and
    // channel order plays no part.
    std::memset(entries + 4 * i, kBytes[i], 4);
    std::memset(triples + 3 * i, kBytes[i], 3);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    dib().LoadPalette(entries, 5, c.scale);
    for (int i = 0; i < 5; ++i) ExpectEntry(i, c.results[i], c.results[i], c.results[i]);
    dib().LoadOrderedPalette(triples, "BGR", 5, c.scale);
    for (int i = 0; i < 5; ++i) ExpectEntry(i, c.results[i], c.results[i], c.results[i]);
  }
}

TEST_F(PaletteTest, ShorterLoadLeavesLaterEntriesAsTheyWere) {
  uint8_t sixteen[16 * 4];
  // Bytes run from 1 to 64, so no entry starts out as the zeros loaded below.
  for (int i = 0; i < 16 * 4; ++i) sixteen[i] = static_cast<uint8_t>(i + 1);
  dib().LoadPalette(sixteen, 16, 1);
  uint8_t before[kTableBytes];
  std::memcpy(before, Entry(0), kTableBytes);

  const uint8_t eight[8 * 3] = {};
  dib().LoadOrderedPalette(eight, "GRB", 8, 1);
  for (int i = 0; i < 8; ++i) ExpectEntry(i, 0, 0, 0);
  // Eight entries take 32 bytes; the other 36 are entries 8 to 15 and the spare.
  EXPECT_EQ(std::memcmp(Entry(8), before + 32, kTableBytes - 32), 0);
}

}  // namespace
}  // namespace dib_test
