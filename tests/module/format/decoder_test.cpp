// Maki::Decode, reached through GetPicture as the entry reaches it: pictures
// laid out by hand, the XOR distance of every variant byte, the palette,
// progress and stopping, allocation failures and input that ends too soon.
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stand_in/hooks.h"
#include "tests/module/format/decode_helpers.h"
#include "tests/common/hand_laid.h"

namespace {

using decode_helpers::Decode;
using decode_helpers::Decoded;
using decode_helpers::FirstDifference;
using decode_helpers::kRowBytes;
using decode_helpers::kRows;

// The expected picture from a rule: the byte of pair x in row r.
std::vector<uint8_t> Expected(const std::function<uint8_t(int, int)>& pair) {
  std::vector<uint8_t> pairs(kRows * kRowBytes);
  for (int r = 0; r < kRows; ++r) {
    for (int x = 0; x < kRowBytes; ++x) pairs[r * kRowBytes + x] = pair(r, x);
  }
  return pairs;
}

// Undoes the differencing of stored bytes at distance d (0: every row
// cancels itself out; none: no row is XORed).
std::vector<uint8_t> Undifferenced(const std::function<uint8_t(int, int)>& stored, int d) {
  std::vector<uint8_t> pairs = Expected(stored);
  if (d < 0) return pairs;
  for (int i = d * kRowBytes; i < kRows * kRowBytes; ++i) pairs[i] ^= pairs[i - d * kRowBytes];
  return pairs;
}

uint8_t Varied(int r, int x) { return static_cast<uint8_t>(r * 7 + x * 13 + (r * x) % 5); }

// --- Pictures laid out by hand --------------------------------------------

struct LayoutCase {
  const char* name;
  std::vector<uint8_t> file;
  std::function<uint8_t(int, int)> want;  // final byte of pair x in row r
};

std::vector<LayoutCase> LayoutCases() {
  std::vector<LayoutCase> cases;
  cases.push_back({"NoFlags", hand_laid::Picture('A').Bytes(), [](int, int) { return 0; }});
  cases.push_back({"Block00VariantA",
                   hand_laid::Picture('A').Block(0, 0, 128, 0).Stream({0x12}).Bytes(),
                   [](int r, int x) { return (x == 0 && r % 2 == 0) ? 0x12 : 0; }});
  cases.push_back({"Block00VariantB",
                   hand_laid::Picture('B').Block(0, 0, 128, 0).Stream({0x12}).Bytes(),
                   [](int r, int x) { return (x == 0 && r % 4 == 0) ? 0x12 : 0; }});
  // Pattern 0, 1: the last nibble (row 3), its bit 0 (the block's last pair).
  cases.push_back({"Block01LastPairOfRow3",
                   hand_laid::Picture('B').Block(0, 1, 0, 1).Stream({0x9C}).Bytes(),
                   [](int r, int x) { return (x == 7 && r % 4 == 3) ? 0x9C : 0; }});
  // Two neighbouring blocks share one flag_plane byte; a block far down and
  // right takes a mixed pattern: one pair per row, a different one each row.
  cases.push_back(
      {"NeighboursAndMixedPattern",
       hand_laid::Picture(0)  // a negative distance: no row is XORed
           .Block(50, 41, 0x84, 0x21)
           .Block(1, 2, 0xF0, 0x00)
           .Block(1, 3, 0x00, 0x0F)
           .Stream({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
           .Bytes(),
       [](int r, int x) -> uint8_t {
         // block (1, 2): row 4, pairs 8..11; block (1, 3): row 7, pairs 12..15
         if (r == 4 && x >= 8 && x < 12) return static_cast<uint8_t>(1 + x - 8);
         if (r == 7 && x >= 12 && x < 16) return static_cast<uint8_t>(5 + x - 12);
         // block (50, 41): rows 200..203, pairs 164..167; nibbles 8, 4, 2, 1
         if (r >= 200 && r < 204 && x == 164 + (r - 200)) return static_cast<uint8_t>(9 + r - 200);
         return 0;
       }});
  return cases;
}

TEST(MakiDecodeLayout, HandLaidPictures) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const Decoded decoded = Decode(c.file);
    ASSERT_EQ(decoded.result, kSuccess);
    EXPECT_EQ(FirstDifference(decoded.pairs, Expected(c.want)), "");
  }
}

TEST(MakiDecodeLayout, EveryFlagSet) {
  const std::vector<uint8_t> file = hand_laid::AllFlags('A', Varied);
  ASSERT_EQ(file.size(), 145096u);
  const Decoded decoded = Decode(file);
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(FirstDifference(decoded.pairs, Undifferenced(Varied, 2)), "");
}

// --- XOR distance from the variant byte ------------------------------------

struct DistanceCase {
  const char* name;
  uint8_t variant;
  int distance;  // -1: no row is XORed
};

void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.name; }

class MakiDecodeDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(MakiDecodeDistance, XorsWithTheRowThatFarAbove) {
  const Decoded decoded = Decode(hand_laid::AllFlags(GetParam().variant, Varied));
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(FirstDifference(decoded.pairs, Undifferenced(Varied, GetParam().distance)), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiDecodeDistance,
    testing::Values(DistanceCase{"A", 'A', 2}, DistanceCase{"B", 'B', 4},
                    DistanceCase{"C", 'C', 6},
                    // 255 - 65 = 190: distance 382, only the last 18 rows XORed
                    DistanceCase{"Byte255", 255, 382},
                    // '@' (64): distance 0, every byte XORed with itself
                    DistanceCase{"At", '@', 0},
                    // below 64 the distance is negative: no row reaches it
                    DistanceCase{"Digit", '0', -1}, DistanceCase{"Zero", 0, -1}),
    [](const testing::TestParamInfo<DistanceCase>& info) { return std::string(info.param.name); });

// --- Palette ---------------------------------------------------------------

TEST(MakiDecodePalette, TriplesAreGreenRedBlue) {
  hand_laid::Picture picture('A');
  picture.Colour(0, 16, 32, 48);
  for (int i = 1; i < 16; ++i) {
    picture.Colour(i, static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i),
                   static_cast<uint8_t>(200 + i));
  }
  const Decoded decoded = Decode(picture.Bytes());
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(decoded.colours[0].rgbGreen, 16);
  EXPECT_EQ(decoded.colours[0].rgbRed, 32);
  EXPECT_EQ(decoded.colours[0].rgbBlue, 48);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE("colour " + std::to_string(i));
    if (i > 0) {
      EXPECT_EQ(decoded.colours[i].rgbGreen, i);
      EXPECT_EQ(decoded.colours[i].rgbRed, 100 + i);
      EXPECT_EQ(decoded.colours[i].rgbBlue, 200 + i);
    }
    EXPECT_EQ(decoded.colours[i].rgbReserved, 0);
  }
}

// --- Progress and stopping -------------------------------------------------

struct Report {
  int numerator;
  int denominator;
  LONG_PTR data;
};

// The progress function sees this through a global: the user data must
// reach it unchanged, so it cannot carry the recorder's address.
struct Recorder {
  std::vector<Report> reports;
  std::function<bool(int)> stop = [](int) { return false; };
};
Recorder* recorder = nullptr;

int WINAPI RecordProgress(int numerator, int denominator, LONG_PTR data) {
  recorder->reports.push_back({numerator, denominator, data});
  return recorder->stop(numerator) ? 1 : 0;
}

// High bits set, to catch user data squeezed into 32 bits on 64-bit builds.
const LONG_PTR kUserData = static_cast<LONG_PTR>(sizeof(LONG_PTR) > 4 ? 0x7A5C3E1F0D2B4968 : 0x7A5C3E1F);

// A picture with something in every row, so that rows left 0 show, and a
// colour 1 whose green is 0x77, so that a loaded palette shows.
std::vector<uint8_t> Busy() {
  std::vector<uint8_t> file = hand_laid::AllFlags('B', Varied);
  file[hand_laid::kPalette + 3] = 0x77;
  return file;
}

TEST(MakiDecodeProgress, SixtyFourReportsWithTheUserData) {
  Recorder record;
  recorder = &record;
  const Decoded decoded = Decode(Busy(), RecordProgress, kUserData);
  recorder = nullptr;
  ASSERT_EQ(decoded.result, kSuccess);

  std::vector<int> want;
  for (int n = 0; n <= 12; ++n) want.push_back(n);
  for (int n = 12; n <= 61; ++n) want.push_back(n);
  want.push_back(62);
  std::vector<int> have;
  for (const Report& report : record.reports) {
    have.push_back(report.numerator);
    EXPECT_EQ(report.denominator, 62);
    EXPECT_EQ(report.data, kUserData);
  }
  EXPECT_EQ(have, want);
}

TEST(MakiDecodeProgress, NullCallbackDecodesEverything) {
  const Decoded decoded = Decode(Busy(), nullptr, kUserData);
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(FirstDifference(decoded.pairs, Undifferenced(Varied, 4)), "");
}

// A Decode that no GetPicture came before (the object built over memory
// holding something else) has no host function to report to.
TEST(MakiDecodeProgress, DecodeWithoutGetPictureReportsToNobody) {
  alignas(Maki) unsigned char storage[sizeof(Maki)];
  std::memset(storage, 0xA5, sizeof storage);
  Maki* maki = new (storage) Maki;
  const std::vector<uint8_t> file = Busy();
  DibBuffer buffer = {};
  EXPECT_EQ(maki->Decode({file.data(), file.size()}, &buffer), kSuccess);
  buffer.Unlock();
  if (buffer.header_handle) GlobalFree(buffer.header_handle);
  if (buffer.pixel_handle) GlobalFree(buffer.pixel_handle);
  static_assert(std::is_trivially_destructible<Maki>::value, "nothing to destroy");
}

struct StopCase {
  const char* name;
  std::function<bool(int)> stop;
  ResultCode want;
  int final_rows;   // rows 0..final_rows-1 decoded, the rest 0
  size_t reports;   // how many reports were made
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class MakiDecodeStop : public testing::TestWithParam<StopCase> {};

TEST_P(MakiDecodeStop, KeepsTheRowsBeforeTheStoppingReport) {
  const StopCase& c = GetParam();
  const std::vector<uint8_t> file = Busy();
  Recorder record;
  record.stop = c.stop;
  recorder = &record;
  stand_in::ResetCounters();
  const long heap_before = stand_in::ReadCounters().live_heap_blocks;
  const Decoded decoded = Decode(file, RecordProgress, kUserData);
  recorder = nullptr;

  EXPECT_EQ(decoded.result, c.want);
  EXPECT_EQ(record.reports.size(), c.reports);
  EXPECT_EQ(decoded.heap_blocks_after, heap_before) << "flag_plane must be freed";
  EXPECT_EQ(decoded.colours[1].rgbGreen, 0x77) << "the palette is loaded before any report";
  const std::vector<uint8_t> whole = Undifferenced(Varied, 4);
  EXPECT_EQ(FirstDifference(decoded.pairs,
                            Expected([&](int r, int x) {
                              return r < c.final_rows ? whole[r * kRowBytes + x] : 0;
                            })),
            "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiDecodeStop,
    testing::Values(
        StopCase{"Always", [](int) { return true; }, kStopped, 0, 1},
        StopCase{"AtTwelve", [](int n) { return n == 12; }, kStopped, 0, 13},
        StopCase{"AtThirteen", [](int n) { return n == 13; }, kStopped, 8, 15},
        StopCase{"AtSixtyOne", [](int n) { return n == 61; }, kStopped, 392, 63},
        StopCase{"OnlyAtTheFinalReport", [](int n) { return n == 62; }, kSuccess, 400, 64}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// --- Allocation failures -----------------------------------------------------

struct FaultCase {
  const char* name;
  void (*arm)();
  bool header_handle;  // which blocks are left live
  bool pixel_handle;
  bool palette;        // the colour table was loaded
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class MakiDecodeFault : public testing::TestWithParam<FaultCase> {};

TEST_P(MakiDecodeFault, AnswersFourAndLeaksNothing) {
  const FaultCase& c = GetParam();
  const std::vector<uint8_t> file = Busy();
  stand_in::ResetCounters();
  const stand_in::Counters before = stand_in::ReadCounters();
  c.arm();
  const Decoded decoded = Decode(file);
  const stand_in::Counters after = stand_in::ReadCounters();
  stand_in::ResetCounters();

  EXPECT_EQ(decoded.result, kOutOfMemory);
  EXPECT_EQ(decoded.header_handle, c.header_handle);
  EXPECT_EQ(decoded.pixel_handle, c.pixel_handle);
  EXPECT_EQ(decoded.heap_blocks_after, before.live_heap_blocks);
  if (c.palette) {
    EXPECT_EQ(decoded.colours[1].rgbGreen, 0x77);
    EXPECT_EQ(FirstDifference(decoded.pairs, Expected([](int, int) { return 0; })), "");
  }
  // The helper freed whatever the decoder left: nothing else is alive.
  EXPECT_EQ(after.live_global_blocks, before.live_global_blocks);
  EXPECT_EQ(after.locked_global_blocks, before.locked_global_blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiDecodeFault,
    testing::Values(
        FaultCase{"HeaderBlock", [] { stand_in::FailNthGlobalAlloc(1); }, false, true, false},
        FaultCase{"PixelBlock", [] { stand_in::FailNthGlobalAlloc(2); }, true, false, false},
        FaultCase{"FlagPlane", [] { stand_in::FailNthHeapAllocation(1); }, true, true, true}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(MakiDecodeFault, ScratchFreedAfterSuccess) {
  stand_in::ResetCounters();
  const long before = stand_in::ReadCounters().live_heap_blocks;
  const Decoded decoded = Decode(Busy());
  ASSERT_EQ(decoded.result, kSuccess);
  EXPECT_EQ(decoded.heap_blocks_after, before);
  EXPECT_EQ(stand_in::ReadCounters().heap_allocations, 1) << "one flag_plane per decode";
  EXPECT_EQ(stand_in::ReadCounters().bad_releases, 0);
}

// --- Input that is not a whole picture ---------------------------------------

struct TruncationCase {
  const char* name;
  std::vector<uint8_t> file;  // exactly one picture, no trailing byte
};

std::vector<TruncationCase> TruncationCases() {
  return {
      {"NoFlags", hand_laid::Picture('A').Bytes()},
      {"Block00", hand_laid::Picture('A').Block(0, 0, 128, 0).Stream({0x12}).Bytes()},
      {"SeventeenFlagsInTwoBlocks", hand_laid::Picture('B').Block(7, 7, 0xFF, 0xFF).Block(99, 79, 1, 0)
                                 .Stream(std::vector<uint8_t>(17, 0x5A)).Bytes()},
  };
}

TEST(MakiDecodeTruncation, EveryShorterPrefixIsRefusedBeforeAnythingIsCreated) {
  for (const TruncationCase& c : TruncationCases()) {
    SCOPED_TRACE(c.name);
    stand_in::ResetCounters();
    for (size_t size = 0; size < c.file.size(); ++size) {
      const Decoded decoded = Decode(c.file, nullptr, 0, size);
      ASSERT_EQ(decoded.result, kNotMakiPicture) << "size " << size;
      ASSERT_TRUE(decoded.fresh) << "size " << size;
    }
    EXPECT_EQ(stand_in::ReadCounters().global_allocations, 0);
    EXPECT_EQ(stand_in::ReadCounters().heap_allocations, 0);
    EXPECT_EQ(Decode(c.file).result, kSuccess);
  }
}

TEST(MakiDecodeTruncation, EveryFlagSetAtItsBoundaries) {
  const std::vector<uint8_t> file = hand_laid::AllFlags('A', Varied);
  for (size_t size : {size_t{0}, size_t{5}, size_t{6}, size_t{95}, size_t{96}, size_t{1095},
                      size_t{1096}, size_t{1096 + 15999}, size_t{1096 + 16000},
                      size_t{1096 + 16000 + 64000}, file.size() - 1}) {
    const Decoded decoded = Decode(file, nullptr, 0, size);
    EXPECT_EQ(decoded.result, kNotMakiPicture) << "size " << size;
    EXPECT_TRUE(decoded.fresh) << "size " << size;
  }
}

TEST(MakiDecodeTruncation, TrailingBytesAreIgnored) {
  const std::vector<uint8_t> exact =
      hand_laid::Picture('A').Block(0, 0, 128, 0).Stream({0x12}).Bytes();
  std::vector<uint8_t> longer = exact;
  longer.insert(longer.end(), 300, 0xEE);
  const Decoded want = Decode(exact);
  const Decoded have = Decode(longer);
  ASSERT_EQ(have.result, kSuccess);
  EXPECT_EQ(FirstDifference(have.pairs, want.pairs), "");
}

TEST(MakiDecodeTruncation, NotMakiLeavesTheBufferFresh) {
  std::vector<uint8_t> file = hand_laid::Picture('A').Bytes();
  file[5] = '2';
  const Decoded decoded = Decode(file);
  EXPECT_EQ(decoded.result, kNotMakiPicture);
  EXPECT_TRUE(decoded.fresh);
}

}  // namespace
