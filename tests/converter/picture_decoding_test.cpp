// mki's pictures through libmaki: statuses and messages for every kind of
// input, what a decode holds, and what `mki info` reads from a header alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/double_width_record.h"
#include "tests/common/temp_files.h"
#include "tests/common/tiny_maki.h"
#include "converter/picture_decoding.h"

namespace {

using mki_tool::DecodeFile;
using mki_tool::PictureStatus;
using mki_tool::ReadInfo;

std::vector<uint8_t> Truncated() {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('A');
  // The header stays whole, so ReadInfo can still give a record for these bytes although the
  // picture is cut short.
  bytes.pop_back();  // the one pixel_stream byte
  return bytes;
}

std::vector<uint8_t> NoSignature() {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('A');
  // Byte 5 is the last of the six signature bytes; everything after it remains a valid picture, so
  // the signature alone decides the answer.
  bytes[5] = '2';  // "MAKI02"
  return bytes;
}

TEST(DecodeFile, StatusForEachKindOfInput) {
  const std::string folder = (test_files::ScratchDir() / "kinds").string();
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/fifo.mki";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::vector<uint8_t> long_tail = tiny_maki::OnePair('A');
  // The size is the total, 1048576 bytes with the picture included. Bytes after the picture's end
  // must not change the status.
  long_tail.resize(1 << 20, 0xEE);  // a picture followed by a megabyte of anything
  const struct {
    const char* name;
    std::string path;
    PictureStatus status;
    const char* error;
  } cases[] = {
      {"whole", test_files::WriteFile("whole.mki", tiny_maki::OnePair('A')), PictureStatus::kOk, ""},
      {"long tail", test_files::WriteFile("tail.mki", long_tail), PictureStatus::kOk, ""},
      {"truncated", test_files::WriteFile("cut.mki", Truncated()), PictureStatus::kTruncated,
       "truncated (the file ends before the picture does)"},
      {"header only", test_files::WriteFile("head.mki", {'M', 'A', 'K', 'I', '0', '1', 'A'}),
       PictureStatus::kTruncated, "truncated (the file ends before the picture does)"},
      {"other signature", test_files::WriteFile("other.mki", NoSignature()), PictureStatus::kNotMaki,
       "not a MAKI v1 picture"},
      {"empty", test_files::WriteFile("empty.mki", {}), PictureStatus::kNotMaki,
       "not a MAKI v1 picture (the file is empty)"},
      {"missing", folder + "/missing.mki", PictureStatus::kUnreadable,
       "cannot be read: No such file or directory"},
      {"folder", folder, PictureStatus::kUnreadable, "is a directory"},
      {"fifo", fifo, PictureStatus::kUnreadable, "cannot be read: not a regular file"},
  };
  // The messages are compared whole, not by a part, so a change of wording in the decoder has to
  // be made here too. A null stop flag means that nothing can interrupt these decodes.
  for (const auto& c : cases) {
    const auto outcome = DecodeFile(c.path, nullptr);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    // Pixels are present exactly when the status is kOk: a truncated picture hands over no partial
    // rows.
    EXPECT_EQ(outcome.picture.pixels.rows.empty(), c.status != PictureStatus::kOk) << c.name;
  }
}

TEST(DecodeFile, PictureHoldsPixelsPaletteAndText) {
  for (char variant : {'A', 'B'}) {
    const auto outcome =
        DecodeFile(test_files::WriteFile("pair.mki", tiny_maki::OnePair(variant)), nullptr);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const mki_tool::PackedPicture& picture = outcome.picture.pixels;
    // Two pixels share a byte, so a row of 640 pixels takes 320 bytes.
    ASSERT_EQ(picture.rows.size(), 320u * 400u);
    // Pixel pair 0 of row 0 holds colours 1 and 2; the XOR carries it down
    // every 2 rows (A) or 4 rows (B).
    const size_t distance = variant == 'A' ? 2 : 4;
    for (size_t row = 0; row < 400; ++row) {
      // Checks the first byte of each row. 0x12 is colour 1 in the high half, the left pixel, and
      // colour 2 in the low half. For variant A, row 0 holds 0x12, row 1 holds 0x00 and row 2
      // holds 0x12 again; for B the next 0x12 after row 0 is in row 4.
      ASSERT_EQ(picture.rows[row * 320], row % distance == 0 ? 0x12 : 0x00) << variant << row;
    }
    // Colour i is green i, red 2i, blue 3i in the file.
    for (uint8_t i = 0; i < 16; ++i) {
      // The brace order is red, green, blue, unlike the file's, which has green first. Colour 15
      // is red 30, green 15, blue 45, so no product overflows a byte.
      EXPECT_EQ(picture.palette[i], (mki_tool::Colour{static_cast<uint8_t>(2 * i), i,
                                                      static_cast<uint8_t>(3 * i)}));
    }
    EXPECT_EQ(outcome.picture.text, "tiny picture");
  }
}

TEST(DecodeFile, StopFlagStopsTheDecode) {
  // Set before the decode starts, so the result does not depend on timing. The file itself is
  // whole and would otherwise decode with kOk.
  const std::atomic<bool> stop{true};
  const auto outcome =
      DecodeFile(test_files::WriteFile("stop.mki", tiny_maki::OnePair('A')), &stop);
  EXPECT_EQ(outcome.status, PictureStatus::kInterrupted);
  EXPECT_TRUE(outcome.picture.pixels.rows.empty());
}

TEST(ReadInfo, IsThePluginsRecord) {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('B');
  bytes[39] = 1;  // double-width pixels: reported 640 by 200
  const auto info = ReadInfo(test_files::WriteFile("info.mki", bytes));
  EXPECT_EQ(info.status, PictureStatus::kOk);
  EXPECT_TRUE(info.supported);
  EXPECT_EQ(info.variant, 'B');
  // The record's fields are compared next and mean something only when there is a record.
  ASSERT_TRUE(info.has_record);
  double_width_record::ExpectRecord(info);
  EXPECT_EQ(std::string(info.text.begin(), info.text.end()), "tiny picture");
  EXPECT_EQ(info.file_bytes, bytes.size());
  // Equal to the file's size because nothing follows the picture here.
  EXPECT_EQ(info.picture_bytes, bytes.size());
}

// `supported` and `has_record` are separate answers. The six signature bytes are enough for the
// first, while the record needs more of the header: 8 bytes are too few, but a file that lacks
// only its last pixel byte has one. The status is kTruncated in all three.
TEST(ReadInfo, PicturesThatAreNotWhole) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    PictureStatus status;
    bool supported;
    bool has_record;
  } cases[] = {
      {"truncated after the header", Truncated(), PictureStatus::kTruncated, true, true},
      {"too short for a record", {'M', 'A', 'K', 'I', '0', '1', 'A', ' '}, PictureStatus::kTruncated,
       true, false},
      {"the signature alone", {'M', 'A', 'K', 'I', '0', '1'}, PictureStatus::kTruncated, true, false},
      {"other signature", NoSignature(), PictureStatus::kNotMaki, false, false},
      {"empty", {}, PictureStatus::kNotMaki, false, false},
  };
  for (const auto& c : cases) {
    const auto info = ReadInfo(test_files::WriteFile("partial.mki", c.bytes));
    EXPECT_EQ(info.status, c.status) << c.name;
    EXPECT_EQ(info.supported, c.supported) << c.name;
    EXPECT_EQ(info.has_record, c.has_record) << c.name;
    // An error text is expected even where the record could be read, so a filled `error` does not
    // mean that the other fields are empty.
    EXPECT_FALSE(info.error.empty()) << c.name;
  }
}

}  // namespace
