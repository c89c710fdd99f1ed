// The writer: the header it lays, the smallest regions for a picture (checked
// byte for byte against pictures laid out by hand), what it refuses, and
// round trips through the decoder.
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/writer.h"
#include "tests/format/decode_helpers.h"
#include "tests/maki/drawn_pictures.h"
#include "tests/common/hand_laid.h"

namespace {

using decode_helpers::Decode;
using decode_helpers::Decoded;
using decode_helpers::FirstDifference;
using decode_helpers::PackedPairs;

maki::WriterPicture Blank(char variant) {
  maki::WriterPicture picture = {};
  picture.indexes.assign(640 * 400, 0);
  picture.variant = variant;
  return picture;
}

void SetPair(maki::WriterPicture& picture, int row, int pair, uint8_t byte) {
  picture.indexes[row * 640 + 2 * pair] = byte >> 4;
  picture.indexes[row * 640 + 2 * pair + 1] = byte & 15;
}

// The hand-laid bytes with the header the writer lays: byte 7 a space.
std::vector<uint8_t> WithWriterHeader(hand_laid::Picture picture) {
  return picture.Byte(7, ' ').Bytes();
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
  maki::WriterPicture picture;
  std::vector<uint8_t> want;
};

std::vector<RegionCase> RegionCases() {
  std::vector<RegionCase> cases;
  cases.push_back({"AllZero", Blank('A'), WithWriterHeader(hand_laid::Picture('A'))});

  // Pair 0 = 0x12 in every even row differences to one byte in row 0.
  maki::WriterPicture even_rows = Blank('A');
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
  maki::WriterPicture last_pair = Blank('B');
  for (int r = 3; r < 400; r += 4) SetPair(last_pair, r, 7, 0x0F);
  cases.push_back({"LastPairOfBlock01", last_pair,
                   WithWriterHeader(hand_laid::Picture('B').Block(0, 1, 0, 1).Stream({0x0F}))});

  // A pair that appears at row 200 and stays: with distance 2 rows 200 and
  // 201 are stored, in block (50, 41) as its second pair (bit 2) in the
  // block's first two rows: pattern 0x44, 0x00.
  maki::WriterPicture from_row_200 = Blank('A');
  for (int r = 200; r < 400; ++r) SetPair(from_row_200, r, 165, 0xA0);
  cases.push_back(
      {"AppearsAtRow200", from_row_200,
       WithWriterHeader(hand_laid::Picture('A').Block(50, 41, 0x44, 0x00).Stream({0xA0, 0xA0}))});
  return cases;
}

TEST(MakiWriterRegions, MatchHandLaidBytes) {
  for (const RegionCase& c : RegionCases()) {
    SCOPED_TRACE(c.name);
    const maki::WriteResult written = maki::WritePicture(c.picture);
    ASSERT_TRUE(written.ok()) << written.error;
    EXPECT_EQ(HexDifference(written.file, c.want), "");
    EXPECT_EQ(maki::MeasurePicture(c.picture).file_bytes, c.want.size());
  }
}

TEST(MakiWriterRegions, EveryDifferencedByteNonzeroSetsEveryFlag) {
  const maki::WriterPicture picture = drawn::AllFlags();
  const maki::RegionSizes sizes = maki::MeasurePicture(picture);
  EXPECT_EQ(sizes.set_blocks, 8000u);
  EXPECT_EQ(sizes.flag_b_bytes, 16000u);
  EXPECT_EQ(sizes.pixel_stream_bytes, 128000u);
  EXPECT_EQ(sizes.file_bytes, 145096u);
  const maki::WriteResult written = maki::WritePicture(picture);
  ASSERT_TRUE(written.ok()) << written.error;
  ASSERT_EQ(written.file.size(), 145096u);
  for (size_t i = hand_laid::kFlagA; i < hand_laid::kFlagB + 16000; ++i) {
    ASSERT_EQ(written.file[i], 0xFF) << "byte " << i;
  }
}

// Smallest means: no pattern without a flag and no zero in pixel_stream.
TEST(MakiWriterRegions, NoEmptyPatternNoZeroStreamByte) {
  for (char variant : {'A', 'B'}) {
    SCOPED_TRACE(variant);
    const maki::WriterPicture picture = drawn::Random(7, variant, 3);
    const maki::WriteResult written = maki::WritePicture(picture);
    ASSERT_TRUE(written.ok()) << written.error;
    const maki::RegionSizes sizes = maki::MeasurePicture(picture);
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
  maki::WriterPicture picture = Blank('B');
  picture.header_text = "drawn by code";
  picture.double_width = true;
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(16 + i),
                          static_cast<uint8_t>(32 + i)};
  }
  const maki::WriteResult written = maki::WritePicture(picture);
  ASSERT_TRUE(written.ok()) << written.error;
  const std::vector<uint8_t>& f = written.file;
  EXPECT_EQ(std::string(f.begin(), f.begin() + 8), "MAKI01B ");
  EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 21), "drawn by code");
  for (int i = 21; i < 48; ++i) EXPECT_EQ(f[i], i == 39 ? 1 : 0) << "byte " << i;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(f[48 + 3 * i], 16 + i) << "green of colour " << i;
    EXPECT_EQ(f[49 + 3 * i], i) << "red of colour " << i;
    EXPECT_EQ(f[50 + 3 * i], 32 + i) << "blue of colour " << i;
  }
  picture.double_width = false;
  EXPECT_EQ(maki::WritePicture(picture).file[39], 0);
}

TEST(MakiWriterHeader, TwentyThreeByteTextFillsWhatTheHostSees) {
  maki::WriterPicture picture = Blank('A');
  picture.header_text = "abcdefghijklmnopqrstuvw";
  const maki::WriteResult written = maki::WritePicture(picture);
  ASSERT_TRUE(written.ok()) << written.error;
  EXPECT_EQ(std::string(written.file.begin() + 8, written.file.begin() + 31), picture.header_text);
  EXPECT_EQ(written.file[31], 0);
}

// --- Refusals ----------------------------------------------------------------

struct RefusalCase {
  const char* name;
  void (*spoil)(maki::WriterPicture&);
  const char* error_mentions;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MakiWriterRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MakiWriterRefusal, ReportsAndWritesNothing) {
  maki::WriterPicture picture = Blank('A');
  GetParam().spoil(picture);
  const maki::WriteResult written = maki::WritePicture(picture);
  EXPECT_FALSE(written.ok());
  EXPECT_TRUE(written.file.empty());
  EXPECT_NE(written.error.find(GetParam().error_mentions), std::string::npos) << written.error;
  EXPECT_EQ(maki::CheckPicture(picture), written.error);
  EXPECT_EQ(maki::MeasurePicture(picture).file_bytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiWriterRefusal,
    testing::Values(
        RefusalCase{"TextOf24Bytes", [](maki::WriterPicture& p) { p.header_text.assign(24, 'x'); },
                    "23"},
        RefusalCase{"IndexAbove15",
                    [](maki::WriterPicture& p) { p.indexes[3 * 640 + 9] = 16; }, "row 3, column 9"},
        RefusalCase{"TooFewIndexes", [](maki::WriterPicture& p) { p.indexes.pop_back(); },
                    "255999"},
        RefusalCase{"VariantC", [](maki::WriterPicture& p) { p.variant = 'C'; }, "variant"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// --- Round trips -------------------------------------------------------------

struct RoundTripCase {
  const char* name;
  maki::WriterPicture picture;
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
    const maki::WriteResult written = maki::WritePicture(c.picture);
    ASSERT_TRUE(written.ok()) << written.error;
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
