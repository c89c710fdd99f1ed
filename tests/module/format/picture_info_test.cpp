// Maki::GetPictureInfo: the record filled from the library's information
// (which bytes count is the library's test, api_info_test.cpp), the text
// block made from header bytes 8 to 30, and the refusals' defaults.
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki_format.h"
#include "platform/stand_in/hooks.h"
#include "platform/win32.h"
#include "tests/common/hand_laid.h"

namespace {

constexpr LONG kUntouched = 0x5A5A5A5A;

// A header with a recognisable text: bytes 8..31 are 'a', 'b', ... 'x', so
// no zero in the 23 bytes the host sees and byte 31 ('x') easy to spot.
std::vector<uint8_t> Header(uint8_t byte39 = 0) {
  hand_laid::Picture picture('A');
  for (int i = 0; i < 24; ++i) picture.Byte(8 + i, static_cast<uint8_t>('a' + i));
  picture.Byte(39, byte39);
  std::vector<uint8_t> bytes = picture.Bytes();
  bytes.resize(96);
  return bytes;
}

PictureInfo Prefilled() {
  PictureInfo info;
  std::memset(&info, 0xA5, sizeof info);
  info.left = info.top = info.width = info.height = kUntouched;
  return info;
}

// What the text block holds, as a string up to its first zero, after checking
// its size and that everything past the text is zero; frees the block.
std::string TakeText(HGLOBAL block) {
  EXPECT_EQ(GlobalSize(block), 2048u);
  EXPECT_EQ(stand_in::GlobalLockCount(block), 0) << "the block must be handed over unlocked";
  const char* text = static_cast<const char*>(GlobalLock(block));
  std::string result;
  if (text != nullptr) {
    result.assign(text, strnlen(text, 2048));
    for (size_t i = 23; i < 2048; ++i) {
      if (text[i] != 0) {
        ADD_FAILURE() << "block byte " << i << " is " << int(text[i]) << ", want 0";
        break;
      }
    }
    GlobalUnlock(block);
  }
  GlobalFree(block);
  return result;
}

void ExpectFilled(const PictureInfo& info, WORD x_density) {
  EXPECT_EQ(info.left, 0);
  EXPECT_EQ(info.top, 0);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 400 / x_density);
  EXPECT_EQ(info.x_density, x_density);
  EXPECT_EQ(info.y_density, 1);
  EXPECT_EQ(info.colorDepth, 4);
}

TEST(MakiPictureInfo, TextIsBytes8To30AndNeverByte31) {
  const std::vector<uint8_t> header = Header();
  PictureInfo info = Prefilled();
  Maki maki;
  ASSERT_EQ(maki.GetPictureInfo(ByteSpan{header.data(), header.size()}, &info), kSuccess);
  ASSERT_NE(info.hInfo, nullptr);
  EXPECT_EQ(TakeText(info.hInfo), "abcdefghijklmnopqrstuvw");
}

TEST(MakiPictureInfo, ZeroAtByte8GivesAnEmptyTextBlock) {
  std::vector<uint8_t> header = Header();
  header[8] = 0;
  PictureInfo info = Prefilled();
  Maki maki;
  ASSERT_EQ(maki.GetPictureInfo(ByteSpan{header.data(), header.size()}, &info), kSuccess);
  ASSERT_NE(info.hInfo, nullptr) << "the block is handed over even with no text";
  EXPECT_EQ(TakeText(info.hInfo), "");
}

// Refusals: defaults written first, the rest of the record as the host left
// it, no block.
struct RefusalCase {
  const char* name;
  size_t size;       // bytes of the header handed over
  int corrupt_byte;  // -1: none
  uint8_t value;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class MakiPictureInfoRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(MakiPictureInfoRefusal, AnswersThreeWithDefaultsOnly) {
  const RefusalCase& c = GetParam();
  std::vector<uint8_t> header = Header(1);
  if (c.corrupt_byte >= 0) header[c.corrupt_byte] = c.value;
  PictureInfo info = Prefilled();
  const long blocks_before = stand_in::ReadCounters().live_global_blocks;
  Maki maki;
  EXPECT_EQ(maki.GetPictureInfo(ByteSpan{header.data(), c.size}, &info), kNotMakiPicture);
  EXPECT_EQ(info.x_density, 1);
  EXPECT_EQ(info.y_density, 1);
  EXPECT_EQ(info.colorDepth, 4);
  EXPECT_EQ(info.hInfo, nullptr);
  EXPECT_EQ(info.left, kUntouched);
  EXPECT_EQ(info.top, kUntouched);
  EXPECT_EQ(info.width, kUntouched);
  EXPECT_EQ(info.height, kUntouched);
  EXPECT_EQ(stand_in::ReadCounters().live_global_blocks, blocks_before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiPictureInfoRefusal,
    testing::Values(RefusalCase{"ThirtyNineBytes", 39, -1, 0},
                    RefusalCase{"SixBytes", 6, -1, 0},
                    RefusalCase{"Empty", 0, -1, 0},
                    RefusalCase{"VersionTwo", 96, 5, '2'},
                    RefusalCase{"LowerCase", 96, 0, 'm'},
                    RefusalCase{"FourthByte", 96, 3, 'i'}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(MakiPictureInfo, FortyBytesAreEnough) {
  const std::vector<uint8_t> header = Header(1);
  PictureInfo info = Prefilled();
  Maki maki;
  ASSERT_EQ(maki.GetPictureInfo(ByteSpan{header.data(), 40}, &info), kSuccess);
  ExpectFilled(info, 2);
  ASSERT_NE(info.hInfo, nullptr);
  TakeText(info.hInfo);
}

// A text block that cannot be had or locked is no error: the record is
// filled, hInfo is null, and no block is left behind.
struct TextBlockFault {
  const char* name;
  void (*arm)();
  bool block_obtained;  // then freeing it must be a proper release
};

void PrintTo(const TextBlockFault& c, std::ostream* os) { *os << c.name; }

class MakiPictureInfoTextBlockFault : public testing::TestWithParam<TextBlockFault> {};

TEST_P(MakiPictureInfoTextBlockFault, FillsTheRecordWithoutABlock) {
  const std::vector<uint8_t> header = Header(0);
  PictureInfo info = Prefilled();
  stand_in::ResetCounters();
  const long blocks_before = stand_in::ReadCounters().live_global_blocks;
  GetParam().arm();
  Maki maki;
  EXPECT_EQ(maki.GetPictureInfo(ByteSpan{header.data(), header.size()}, &info), kSuccess);
  const stand_in::Counters after = stand_in::ReadCounters();
  stand_in::ResetCounters();
  ExpectFilled(info, 1);
  EXPECT_EQ(info.hInfo, nullptr);
  EXPECT_EQ(after.live_global_blocks, blocks_before);
  if (GetParam().block_obtained) {
    EXPECT_EQ(after.bad_releases, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakiPictureInfoTextBlockFault,
    testing::Values(
        TextBlockFault{"AllocationFails", [] { stand_in::FailNthGlobalAlloc(1); }, false},
        TextBlockFault{"LockFails", [] { stand_in::FailNthGlobalLock(1); }, true}),
    [](const testing::TestParamInfo<TextBlockFault>& info) { return std::string(info.param.name); });

}  // namespace
