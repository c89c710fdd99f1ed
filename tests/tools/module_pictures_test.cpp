// mki's calls into the module: statuses and messages for every kind of
// input, what the DIB holds, and that every block handed over is freed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_files.h"
#include "tests/common/tiny_maki.h"
#include "tests/plugin/stand_in_checks.h"
#include "tools/mki/module_pictures.h"

namespace {

using mki_tool::DecodeWithModule;
using mki_tool::PictureStatus;
using mki_tool::ReadInfoWithModule;

// No test body below looks at the blocks the module hands over; what the file says about freeing
// them rests on the base fixture. A new test here therefore belongs in TEST_F with this class, not
// in a plain TEST.
class ModulePictures : public StandInTest {};

// The header stays complete and only the pixel data is one byte short. A decode therefore fails,
// while ReadInfoWithModule still finds a full record; the info table below relies on that
// difference.
std::vector<uint8_t> Truncated() {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('A');
  bytes.pop_back();  // the one pixel_stream byte
  return bytes;
}

// Size and all other bytes stay those of a good picture, so a refusal can only come from the
// signature.
std::vector<uint8_t> NoSignature() {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('A');
  bytes[5] = '2';  // "MAKI02"
  return bytes;
}

// Messages are compared in full, so a change of wording in mki has to be made in this table too.
// The header-only case has the signature and the variant letter and nothing more: that counts as a
// truncated picture, not as a foreign file.
TEST_F(ModulePictures, DecodeStatusForEachKindOfInput) {
  const std::string folder = (test_files::ScratchDir() / "kinds").string();
  std::filesystem::create_directories(folder);
  const std::string fifo = folder + "/fifo.mki";
  // mkfifo fails if the path exists, so the folder must not hold a fifo.mki yet. Nothing opens the
  // other end: a plain blocking open for reading would wait for good, and the fifo case would hang
  // instead of failing.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string path;
    PictureStatus status;
    const char* error;
  } cases[] = {
      {"whole", test_files::WriteFile("whole.mki", tiny_maki::OnePair('A')), PictureStatus::kOk, ""},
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
  for (const auto& c : cases) {
    const auto outcome = DecodeWithModule(c.path, nullptr);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.error, c.error) << c.name;
    // Rows are there exactly when the status is kOk. A truncated picture hands over no partial
    // rows, so a caller cannot take half a picture for a whole one.
    EXPECT_EQ(outcome.picture.pixels.rows.empty(), c.status != PictureStatus::kOk) << c.name;
  }
}

TEST_F(ModulePictures, DecodedDibHoldsThePicture) {
  for (char variant : {'A', 'B'}) {
    const auto outcome =
        DecodeWithModule(test_files::WriteFile("pair.mki", tiny_maki::OnePair(variant)), nullptr);
    ASSERT_TRUE(outcome.ok()) << outcome.error;
    const mki_tool::PackedPicture& picture = outcome.picture.pixels;
    // Two 4-bit pixels share a byte, so 640 pixels take 320 bytes a row, with no padding between
    // the 400 rows.
    ASSERT_EQ(picture.rows.size(), 320u * 400u);
    // Pixel pair 0 of row 0 holds colours 1 and 2; the XOR carries it down
    // every 2 rows (A) or 4 rows (B).
    const size_t distance = variant == 'A' ? 2 : 4;
    for (size_t row = 0; row < 400; ++row) {
      // Index row * 320 is the first byte of a row, and 0x12 is colour 1 in the high half and
      // colour 2 in the low half. Row 2 tells the variants apart: 2 % 2 is 0, so A has 0x12 there,
      // while 2 % 4 is 2, so B has 0x00.
      ASSERT_EQ(picture.rows[row * 320], row % distance == 0 ? 0x12 : 0x00) << variant << row;
    }
    // Colour i is green i, red 2i, blue 3i in the file.
    for (uint8_t i = 0; i < 16; ++i) {
      // Colour 15 comes out as red 30, green 15, blue 45. The three factors differ, so swapped
      // channels show from colour 1 on. The casts are needed because 2 * i is an int, which braces
      // do not narrow to a byte.
      EXPECT_EQ(picture.palette[i], (mki_tool::Colour{static_cast<uint8_t>(2 * i), i,
                                                      static_cast<uint8_t>(3 * i)}));
    }
  }
}

// The module opens its input without sharing; mki's own calls on one file
// take turns instead of refusing each other.
TEST_F(ModulePictures, ManyThreadsOnOneFile) {
  const std::string path = test_files::WriteFile("shared.mki", tiny_maki::OnePair('A'));
  // Eight threads add to these at once, so they must be atomic. Failures are counted here and
  // judged after the join.
  std::atomic<int> decoded{0}, described{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        // Each round makes both calls, so decodes meet info reads on the same file as well as
        // other decodes.
        if (DecodeWithModule(path, nullptr).ok()) ++decoded;
        if (ReadInfoWithModule(path).status == PictureStatus::kOk) ++described;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 8 threads of 20 rounds make 160 of each; a single refused open would leave a count short.
  EXPECT_EQ(decoded.load(), 160);
  EXPECT_EQ(described.load(), 160);
}

TEST_F(ModulePictures, StopFlagStopsTheModule) {
  // The flag is up before the call starts, so the result does not depend on timing. The file is a
  // whole picture, which leaves the flag as the only reason to stop.
  const std::atomic<bool> stop{true};
  const auto outcome =
      DecodeWithModule(test_files::WriteFile("stop.mki", tiny_maki::OnePair('A')), &stop);
  EXPECT_EQ(outcome.status, PictureStatus::kInterrupted);
  EXPECT_TRUE(outcome.picture.pixels.rows.empty());
}

TEST_F(ModulePictures, InfoIsThePluginsRecord) {
  std::vector<uint8_t> bytes = tiny_maki::OnePair('B');
  bytes[39] = 1;  // double-width pixels: reported 640 by 200
  const auto info = ReadInfoWithModule(test_files::WriteFile("info.mki", bytes));
  EXPECT_EQ(info.status, PictureStatus::kOk);
  EXPECT_TRUE(info.supported);
  EXPECT_EQ(info.variant, 'B');
  // The fields below mean something only with a record, so the test ends here without one.
  ASSERT_TRUE(info.has_record);
  EXPECT_EQ(info.left, 0);
  EXPECT_EQ(info.top, 0);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 200);
  EXPECT_EQ(info.x_density, 2);
  EXPECT_EQ(info.y_density, 1);
  EXPECT_EQ(info.depth, 4);
  // The text must be exactly these 12 characters, with no padding or terminator at its end.
  EXPECT_EQ(std::string(info.text.begin(), info.text.end()), "tiny picture");
  EXPECT_EQ(info.file_bytes, bytes.size());
}

// `supported` and `has_record` are separate answers: eight bytes with signature and variant are
// enough for the first but not for the second.
TEST_F(ModulePictures, InfoOfPicturesThatAreNotWhole) {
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
      {"other signature", NoSignature(), PictureStatus::kNotMaki, false, false},
      {"empty", {}, PictureStatus::kNotMaki, false, false},
  };
  for (const auto& c : cases) {
    const auto info = ReadInfoWithModule(test_files::WriteFile("partial.mki", c.bytes));
    EXPECT_EQ(info.status, c.status) << c.name;
    EXPECT_EQ(info.supported, c.supported) << c.name;
    EXPECT_EQ(info.has_record, c.has_record) << c.name;
    // A message is due even where a record was read, as in the first case.
    EXPECT_FALSE(info.error.empty()) << c.name;
  }
}

}  // namespace
