// The writer: the header it lays, the smallest regions for a picture (checked
// byte for byte against pictures laid out by hand), and round trips through
// the decoder. What it refuses: api_encode_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/module/format/decode_helpers.h"
#include "tests/maki/drawn_pictures.h"
#include "tests/common/hand_laid.h"

namespace {

using decode_helpers::Decode;
using decode_helpers::Decoded;
using decode_helpers::FirstDifference;
using decode_helpers::PackedPairs;

drawn::Picture Blank(char variant) {
  drawn::Picture picture = {};
  picture.indexes.assign(640 * 400, 0);
  picture.variant = variant;
  return picture;
}

void SetPair(drawn::Picture& picture, int row, int pair, uint8_t byte) {
  picture.indexes[row * 640 + 2 * pair] = byte >> 4;
  picture.indexes[row * 640 + 2 * pair + 1] = byte & 15;
}

// The hand-laid bytes with the header the writer lays: byte 7 a space, the
// length of flag_b at 32-33 and the display rectangle 0, 0 to 640, 400 at
// 40-47, big-endian.
std::vector<uint8_t> WithWriterHeader(hand_laid::Picture picture) {
  const std::vector<uint8_t> laid = picture.Bytes();
  size_t flag_b_bytes = 0;
  for (size_t i = hand_laid::kFlagA; i < hand_laid::kFlagB; ++i) {
    flag_b_bytes += 2 * __builtin_popcount(laid[i]);
  }
  return picture.Byte(7, ' ')
      .Byte(32, static_cast<uint8_t>(flag_b_bytes >> 8))
      .Byte(33, static_cast<uint8_t>(flag_b_bytes))
      .Byte(44, 640 >> 8).Byte(45, 640 & 255)
      .Byte(46, 400 >> 8).Byte(47, 400 & 255)
      .Bytes();
}

std::string HexDifference(const std::vector<uint8_t>& have, const std::vector<uint8_t>& want) {
  for (size_t i = 0; i < have.size() && i < want.size(); ++i) {
    if (have[i] != want[i]) {
      return "byte " + std::to_string(i) + ": have " + std::to_string(have[i]) + ", want " +
             std::to_string(want[i]);
    }
  }
  if (have.size() != want.size()) {
    return "have " + std::to_string(have.size()) + " bytes, want " + std::to_string(want.size());
  }
  return "";
}

// --- Regions, against pictures laid out by hand ---------------------------

struct RegionCase {
  const char* name;
  drawn::Picture picture;
  std::vector<uint8_t> want;
};

std::vector<RegionCase> RegionCases() {
  std::vector<RegionCase> cases;
  cases.push_back({"AllZero", Blank('A'), WithWriterHeader(hand_laid::Picture('A'))});

  // Pair 0 = 0x12 in every even row differences to one byte in row 0.
  drawn::Picture even_rows = Blank('A');
  for (int r = 0; r < 400; r += 2) SetPair(even_rows, r, 0, 0x12);
  cases.push_back({"EvenRowsVariantA", even_rows,
                   WithWriterHeader(hand_laid::Picture('A').Block(0, 0, 128, 0).Stream({0x12}))});

  // The same picture at distance 4: rows 0 and 2 are stored, and every
  // even row from 4 on equals the row four above it.
  even_rows.variant = 'B';
  cases.push_back({"EvenRowsVariantB", even_rows,
                   WithWriterHeader(
                       hand_laid::Picture('B').Block(0, 0, 0x80, 0x80).Stream({0x12, 0x12}))});

  // One pixel: the last pair of row 3 in block (0, 1), pattern 0, 1; from
  // then on it differences against itself every 4 rows with variant B.
  drawn::Picture last_pair = Blank('B');
  for (int r = 3; r < 400; r += 4) SetPair(last_pair, r, 7, 0x0F);
  cases.push_back({"LastPairOfBlock01", last_pair,
                   WithWriterHeader(hand_laid::Picture('B').Block(0, 1, 0, 1).Stream({0x0F}))});

  // A pair that appears at row 200 and stays: with distance 2 rows 200 and
  // 201 are stored, in block (50, 41) as its second pair (bit 2) in the
  // block's first two rows: pattern 0x44, 0x00.
  drawn::Picture from_row_200 = Blank('A');
  for (int r = 200; r < 400; ++r) SetPair(from_row_200, r, 165, 0xA0);
  cases.push_back(
      {"AppearsAtRow200", from_row_200,
       WithWriterHeader(hand_laid::Picture('A').Block(50, 41, 0x44, 0x00).Stream({0xA0, 0xA0}))});
  return cases;
}

TEST(MakiWriterRegions, MatchHandLaidBytes) {
  for (const RegionCase& c : RegionCases()) {
    SCOPED_TRACE(c.name);
    const drawn::Encoded written = drawn::Encode(c.picture);
    ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
    EXPECT_EQ(HexDifference(written.file, c.want), "");
    EXPECT_EQ(drawn::Measure(c.picture).file_bytes, c.want.size());
  }
}

TEST(MakiWriterRegions, EveryDifferencedByteNonzeroSetsEveryFlag) {
  const drawn::Picture picture = drawn::AllFlags();
  const maki::RegionSizes sizes = drawn::Measure(picture);
  EXPECT_EQ(sizes.set_blocks, 8000u);
  EXPECT_EQ(sizes.flag_b_bytes, 16000u);
  EXPECT_EQ(sizes.pixel_stream_bytes, 128000u);
  EXPECT_EQ(sizes.file_bytes, 145096u);
  const drawn::Encoded written = drawn::Encode(picture);
  ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
  ASSERT_EQ(written.file.size(), 145096u);
  EXPECT_EQ(written.file[32] << 8 | written.file[33], 16000);
  for (size_t i = hand_laid::kFlagA; i < hand_laid::kFlagB + 16000; ++i) {
    ASSERT_EQ(written.file[i], 0xFF) << "byte " << i;
  }
}

// Smallest means: no pattern without a flag and no zero in pixel_stream.
TEST(MakiWriterRegions, NoEmptyPatternNoZeroStreamByte) {
  for (char variant : {'A', 'B'}) {
    SCOPED_TRACE(variant);
    const drawn::Picture picture = drawn::Random(7, variant, 3);
    const drawn::Encoded written = drawn::Encode(picture);
    ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
    const maki::RegionSizes sizes = drawn::Measure(picture);
    ASSERT_EQ(written.file.size(), sizes.file_bytes);
    ASSERT_GT(sizes.set_blocks, 0u);
    ASSERT_LT(sizes.set_blocks, 8000u);
    size_t flag_a_bits = 0;
    for (size_t i = hand_laid::kFlagA; i < hand_laid::kFlagB; ++i) {
      flag_a_bits += __builtin_popcount(written.file[i]);
    }
    EXPECT_EQ(flag_a_bits, sizes.set_blocks);
    size_t flags = 0;
    for (size_t i = 0; i < sizes.flag_b_bytes; i += 2) {
      const uint8_t b0 = written.file[hand_laid::kFlagB + i], b1 = written.file[hand_laid::kFlagB + i + 1];
      EXPECT_TRUE(b0 != 0 || b1 != 0) << "pattern " << i / 2 << " is empty";
      flags += __builtin_popcount(b0) + __builtin_popcount(b1);
    }
    EXPECT_EQ(flags, sizes.pixel_stream_bytes);
    for (size_t i = hand_laid::kFlagB + sizes.flag_b_bytes; i < written.file.size(); ++i) {
      ASSERT_NE(written.file[i], 0) << "pixel_stream byte at " << i;
    }
  }
}

// --- Header ------------------------------------------------------------------

TEST(MakiWriterHeader, SignatureTextDensityAndPalette) {
  drawn::Picture picture = Blank('B');
  picture.header_text = "drawn by code";
  picture.double_width = true;
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(16 + i),
                          static_cast<uint8_t>(32 + i)};
  }
  const drawn::Encoded written = drawn::Encode(picture);
  ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
  const std::vector<uint8_t>& f = written.file;
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "MAKI01B ");
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 21), "drawn by code");
  // Bytes 31 to 47: no block patterns, the double-width flag, 0, 0 to 640, 400.
  const std::vector<uint8_t> described = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 128, 1, 144};
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + 31, f.begin() + 48), described);
  for (int i = 21; i < 31; ++i) EXPECT_EQ(f[i], 0) << "byte " << i;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f[48 + 3 * i], 16 + i) << "green of colour " << i;
    EXPECT_EQ(f[49 + 3 * i], i) << "red of colour " << i;
    EXPECT_EQ(f[50 + 3 * i], 32 + i) << "blue of colour " << i;
  }
  picture.double_width = false;
  EXPECT_EQ(drawn::Encode(picture).file[39], 0);
}

TEST(MakiWriterHeader, TwentyThreeByteTextFillsWhatTheHostSees) {
  drawn::Picture picture = Blank('A');
  picture.header_text = "abcdefghijklmnopqrstuvw";
  const drawn::Encoded written = drawn::Encode(picture);
  ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
  EXPECT_EQ(std::string(written.file.begin() + 8, written.file.begin() + 31), picture.header_text);
  EXPECT_EQ(written.file[31], 0);
}

// --- Round trips -------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  drawn::Picture picture;
};

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases = {
      {"Gradient", drawn::Gradient()},
      {"Pattern", drawn::Pattern()},
      {"Flat", drawn::Flat()},
      {"AllFlags", drawn::AllFlags()},
      {"Landscape", drawn::Landscape()},
      {"Rings", drawn::Rings()},
  };
  for (char variant : {'A', 'B'}) {
    for (int density : {2, 64, 256}) {
      cases.push_back({"Random", drawn::Random(static_cast<uint32_t>(density) * 3 + variant,
                                               variant, density)});
    }
  }
  // Every drawing with the other variant too.
  const size_t drawings = 6;
  for (size_t i = 0; i < drawings; ++i) {
    RoundTripCase other = cases[i];
    other.picture.variant = other.picture.variant == 'A' ? 'B' : 'A';
    cases.push_back(other);
  }
  return cases;
}

TEST(MakiWriterRoundTrip, DecoderGivesBackEveryPixelAndColour) {
  for (const RoundTripCase& c : RoundTripCases()) {
    SCOPED_TRACE(std::string(c.name) + " variant " + c.picture.variant);
    const drawn::Encoded written = drawn::Encode(c.picture);
    ASSERT_TRUE(written.ok()) << maki_status_message(written.status);
    const Decoded decoded = Decode(written.file);
    ASSERT_EQ(decoded.result, kSuccess);
    EXPECT_EQ(FirstDifference(decoded.pairs, PackedPairs(c.picture)), "");
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(decoded.colours[i].rgbRed, c.picture.palette[i].red) << "colour " << i;
      EXPECT_EQ(decoded.colours[i].rgbGreen, c.picture.palette[i].green) << "colour " << i;
      EXPECT_EQ(decoded.colours[i].rgbBlue, c.picture.palette[i].blue) << "colour " << i;
    }
  }
}

}  // namespace
