/*
 * Exercises opening and closing a file through InputView: which bytes come back, which fields are
 * set after a failure, and when the file is free for others again. The tests start from an empty
 * view, call Open with a path, a kind and a size, and look at the fields. The fixture's TearDown
 * then compares handle and view counts with those from SetUp, so a test that ends with something
 * still held fails.
 */
#include <cstring>
#include <string>
#include <vector>

#include "plugin/input_view.h"
#include "stand_in_checks.h"
#include "tests/common/temp_files.h"

namespace {

class InputViewTest : public StandInTest {};

// Byte i is i * 7 cut to eight bits, so byte 37 is 259 - 256 = 3. The values repeat only after 256
// bytes, so data shifted by less than that does not compare equal.
std::vector<uint8_t> Counting(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

// Share mode 0 refuses other opens until this handle is closed. A refused open gives
// INVALID_HANDLE_VALUE, not null.
HANDLE Hold(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(InputViewTest, MissingFileHoldsNothing) {
  InputView view = {};
  EXPECT_EQ(view.Open((test_files::ScratchDir() / "absent.mki").c_str(), 0, 2048), nullptr);
  EXPECT_EQ(view.file_handle, nullptr);
  EXPECT_EQ(view.mapping_handle, nullptr);
  EXPECT_EQ(view.view, nullptr);
  EXPECT_EQ(view.kind, 0);
  // The requested size is kept although nothing was opened.
  EXPECT_EQ(view.size, 2048u);
  view.Close();
}

TEST_F(InputViewTest, MapsTheBytesAskedForOrTheWholeShorterFile) {
  const struct {
    size_t file_bytes;
    uint32_t size;
    // Size 0 asks for the whole file, otherwise the smaller of the two counts: 1500 bytes with
    // size 2048 give 1500.
    size_t want_length;
  } cases[] = {
      {3000, 2048, 2048}, {3000, 0, 3000}, {1500, 2048, 1500}, {2048, 2048, 2048}, {1, 0, 1},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> data = Counting(c.file_bytes);
    const std::string path = test_files::WriteFile("view.bin", data);
    InputView view = {};
    const uint8_t* bytes = view.Open(path.c_str(), 0, c.size);
    ASSERT_NE(bytes, nullptr) << c.file_bytes << " bytes, size " << c.size;
    EXPECT_EQ(view.length, c.want_length);
    EXPECT_EQ(std::memcmp(bytes, data.data(), c.want_length), 0);
    EXPECT_EQ(stand_in::ReadCounters().live_views, 1);
    view.Close();
    view.Close();  // the second Close releases nothing
    EXPECT_EQ(stand_in::ReadCounters().live_views, 0);
    EXPECT_EQ(stand_in::ReadCounters().live_handles, 0);
  }
}

TEST_F(InputViewTest, EmptyFileFailsAfterOpeningAndCloseLetsItGo) {
  const std::string path = test_files::WriteFile("empty.mki", {});
  InputView view = {};
  EXPECT_EQ(view.Open(path.c_str(), 0, 0), nullptr);
  // Windows cannot map a file of zero length, so the failure comes with the file already open, and
  // Close is needed after a failed Open too.
  EXPECT_NE(view.file_handle, nullptr);
  view.Close();
  HANDLE again = Hold(path);
  EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the file is free again at once";
  CloseHandle(again);
}

TEST_F(InputViewTest, AFileHeldElsewhereIsNotOpened) {
  const std::string path = test_files::WriteFile("held.mki", Counting(100));
  HANDLE held = Hold(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  InputView view = {};
  EXPECT_EQ(view.Open(path.c_str(), 0, 0), nullptr);
  view.Close();
  // Must come before first.Open below, which this handle would make fail.
  CloseHandle(held);

  // Nor by a second view while the first holds it.
  InputView first = {};
  InputView second = {};
  ASSERT_NE(first.Open(path.c_str(), 0, 0), nullptr);
  // Neither view is closed by hand, so the handle counts balance in TearDown only if destroying
  // the views releases what they hold.
  EXPECT_EQ(second.Open(path.c_str(), 0, 0), nullptr);
}

TEST_F(InputViewTest, OtherKindsMapNothing) {
  const std::string path = test_files::WriteFile("kind.mki", Counting(100));
  InputView view = {};
  EXPECT_EQ(view.Open(path.c_str(), 1, 0), nullptr);
  EXPECT_EQ(view.kind, 1);
  EXPECT_EQ(view.file_handle, nullptr);
}

}  // namespace
