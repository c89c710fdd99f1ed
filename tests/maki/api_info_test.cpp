// maki_probe, maki_get_info, maki_needed_bytes, the statuses' messages and
// the version: what the header alone tells, on pictures laid out by hand.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"
#include "tests/common/double_width_record.h"
#include "tests/common/hand_laid.h"
#include "tests/common/signature_cases.h"
#include "tests/common/tiny_maki.h"
#include "tests/maki/raw_calls.h"

namespace {

TEST(MakiProbe, SixBytesDecide) {
  for (const signature_cases::Case& c : signature_cases::All()) {
    SCOPED_TRACE(c.name);
    // An exact-size heap copy, so a read past the bytes shows under ASan.
    const std::unique_ptr<uint8_t[]> bytes(new uint8_t[c.bytes.size() + 1]);
    std::memcpy(bytes.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(maki_probe(bytes.get(), c.bytes.size()), c.is_maki ? 1 : 0);
    // A cut inside the signature is "no", whatever follows in memory.
    if (c.is_maki) {
      EXPECT_EQ(maki_probe(bytes.get(), 5), 0);
    }
  }
  EXPECT_EQ(maki_probe(nullptr, 6), 0);
}

TEST(MakiInfo, ReportsTheHeaderAsTheModuleDoes) {
  hand_laid::Picture laid('B');
  const char text[] = "twenty-three bytes long";  // no zero among bytes 8..30
  for (size_t i = 0; i < 23; ++i) laid.Byte(8 + i, static_cast<uint8_t>(text[i]));
  laid.Byte(31, 'X').Byte(39, 3).Byte(40, 0xFF);
  laid.Colour(0, 16, 32, 48).Colour(15, 1, 2, 3);
  laid.Block(0, 0, 0x80, 0x00).Stream({0x12});
  const std::vector<uint8_t> file = laid.Bytes();

  maki_info info = {};
  info.struct_size = sizeof info;
  ASSERT_EQ(maki_get_info(file.data(), file.size(), &info), MAKI_OK);
  double_width_record::ExpectRecord(info);
  EXPECT_EQ(info.variant, 'B');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.text)), text);  // byte 31 stays out
  EXPECT_EQ(info.text_length, 23u);
  EXPECT_EQ((std::vector<int>{info.palette[0][0], info.palette[0][1], info.palette[0][2]}),
            (std::vector<int>{32, 16, 48}));  // the file's green, red, blue as red, green, blue
  EXPECT_EQ((std::vector<int>{info.palette[15][0], info.palette[15][1], info.palette[15][2]}),
            (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(info.picture_bytes, 1099u);
  EXPECT_TRUE(info.complete);

  // An even byte 39 keeps 400 rows; a zero ends the text; a cut picture is
  // described still, and says it is not all there.
  std::vector<uint8_t> other = file;
  other[39] = 254;
  other[13] = 0;
  ASSERT_EQ(maki_get_info(other.data(), 1098, &info), MAKI_OK);
  EXPECT_EQ(info.height, 400);
  EXPECT_EQ(info.x_density, 1);
  EXPECT_EQ(info.text_length, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.text)), "twent");
  EXPECT_EQ(info.picture_bytes, 1099u);
  EXPECT_FALSE(info.complete);
}

// Of bytes 31 to 47 only bit 0 of byte 39 counts: the variant byte, the
// lengths and the display rectangle a writer may fill change nothing.
TEST(MakiInfo, OnlyBitZeroOfByte39HalvesTheHeight) {
  for (const auto& [byte39, x_density] : std::vector<std::pair<uint8_t, int>>{
           {0, 1}, {1, 2}, {2, 1}, {3, 2}, {254, 1}, {255, 2}}) {
    SCOPED_TRACE(int(byte39));
    hand_laid::Picture laid(0);
    for (size_t i = 31; i < 48; ++i) laid.Byte(i, 0xFE);
    const std::vector<uint8_t> file = laid.Byte(39, byte39).Bytes();
    maki_info info = {};
    info.struct_size = sizeof info;
    ASSERT_EQ(maki_get_info(file.data(), file.size(), &info), MAKI_OK);
    EXPECT_EQ(info.x_density, x_density);
    EXPECT_EQ(info.height, 400 / x_density);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.y_density, 1);
    EXPECT_EQ(info.picture_bytes, 1096u);
  }
}

TEST(MakiInfo, RefusesForeignAndShortHeadersWithoutTouchingTheRecord) {
  std::vector<uint8_t> file = tiny_maki::Blank();
  std::vector<uint8_t> foreign = file;
  foreign[4] = '1';
  const struct {
    const char* what;
    const uint8_t* data;
    size_t size;
    maki_status want;
  } cases[] = {
      {"five bytes", file.data(), 5, MAKI_NOT_MAKI},
      {"another version", foreign.data(), foreign.size(), MAKI_NOT_MAKI},
      {"39 bytes", file.data(), 39, MAKI_TRUNCATED},
      {"the signature only", file.data(), 6, MAKI_TRUNCATED},
      {"null data", nullptr, 40, MAKI_BAD_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    maki_info info;
    std::memset(&info, 0x5A, sizeof info);
    info.struct_size = sizeof info;
    maki_info before = info;
    EXPECT_EQ(maki_get_info(c.data, c.size, &info), c.want);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
  }
  EXPECT_EQ(maki_get_info(file.data(), file.size(), nullptr), MAKI_BAD_ARGUMENT);

  // Forty bytes are enough for a record; the picture's length is not known yet.
  maki_info info = {};
  info.struct_size = sizeof info;
  ASSERT_EQ(maki_get_info(file.data(), 40, &info), MAKI_OK);
  EXPECT_EQ(info.picture_bytes, 1096u);
  EXPECT_FALSE(info.complete);
}

// A header cut inside the palette gives every colour whose three bytes are
// all there, the last one included when the cut falls right after its
// blue, and zeros for the rest.
TEST(MakiInfo, CutPaletteKeepsEveryWholeColour) {
  hand_laid::Picture laid('A');
  for (size_t i = 0; i < 16; ++i) {
    laid.Colour(i, static_cast<uint8_t>(0x10 + i), static_cast<uint8_t>(0x40 + i),
                static_cast<uint8_t>(0x80 + i));
  }
  const std::vector<uint8_t> file = laid.Bytes();
  for (size_t whole = 0; whole <= 16; ++whole) {
    for (size_t extra : {size_t{0}, size_t{1}, size_t{2}}) {
      const size_t size = hand_laid::kPalette + 3 * whole + extra;
      if (whole == 16 && extra > 0) continue;
      SCOPED_TRACE(size);
      // An exact-size heap copy, so a read past the cut shows under ASan.
      const std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
      std::memcpy(bytes.get(), file.data(), size);
      maki_info info = {};
      info.struct_size = sizeof info;
      ASSERT_EQ(maki_get_info(bytes.get(), size, &info), MAKI_OK);
      for (size_t i = 0; i < 16; ++i) {
        const std::vector<int> want =
            i < whole ? std::vector<int>{int(0x40 + i), int(0x10 + i), int(0x80 + i)}
                      : std::vector<int>{0, 0, 0};
        EXPECT_EQ((std::vector<int>{info.palette[i][0], info.palette[i][1], info.palette[i][2]}),
                  want)
            << "colour " << i;
      }
    }
  }
}

// Each answer asks for no byte more than the picture takes.
TEST(MakiNeededBytes, GrowsAsTheFlagsArrive) {
  const std::vector<uint8_t> file = hand_laid::Picture('A')
                                        .Block(0, 0, 0xFF, 0x01)
                                        .Block(99, 79, 0x80, 0x00)
                                        .Stream(std::vector<uint8_t>(10, 7))
                                        .Bytes();
  ASSERT_EQ(file.size(), 1096u + 4 + 10);
  const struct {
    size_t size;
    size_t want;
  } cases[] = {{0, 1096},    {40, 1096},   {1095, 1096}, {1096, 1100},
               {1099, 1100}, {1100, 1110}, {1109, 1110}, {1110, 1110}, {5000, 1110}};
  std::vector<uint8_t> longer = file;
  longer.resize(5000, 0xFF);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(maki_needed_bytes(longer.data(), c.size), c.want);
  }
  EXPECT_EQ(maki_needed_bytes(nullptr, 0), 1096u);
  const std::vector<uint8_t> all = hand_laid::AllFlags('A', [](int, int) { return 1; });
  EXPECT_EQ(maki_needed_bytes(all.data(), all.size()), size_t{MAKI_MAX_PICTURE_BYTES});
}

TEST(MakiStatus, EveryStatusHasItsOwnLine) {
  std::vector<std::string> seen;
  for (int status = MAKI_OK; status <= MAKI_TEXT_TOO_LONG; ++status) {
    const std::string message = message_of_raw_status(status);
    SCOPED_TRACE(message);
    EXPECT_FALSE(message.empty());
    EXPECT_NE(message.back(), '.');
    EXPECT_EQ(std::find(seen.begin(), seen.end(), message), seen.end());
    seen.push_back(message);
  }
  EXPECT_STREQ(message_of_raw_status(99), "unknown status");
  EXPECT_STREQ(message_of_raw_status(-1), "unknown status");
  EXPECT_EQ(row_bytes_of_raw_format(5), 0u);
  EXPECT_EQ(row_bytes_of_raw_format(-1), 0u);
}

TEST(MakiVersion, RunTimeMatchesTheHeader) {
  EXPECT_EQ(maki_version(), unsigned{MAKI_VERSION});
  EXPECT_STREQ(maki_version_string(), MAKI_VERSION_STRING);
  EXPECT_EQ(std::to_string(MAKI_VERSION_MAJOR) + "." + std::to_string(MAKI_VERSION_MINOR) + "." +
                std::to_string(MAKI_VERSION_PATCH),
            MAKI_VERSION_STRING);
}

}  // namespace
