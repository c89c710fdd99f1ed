/*
 * Checks the window that InputView opens on a file: where it starts, how long it is, what stays
 * held afterwards and who else may use the file meanwhile. The tests write a file with known
 * bytes, call Open with an offset and a reach, compare the mapped bytes with the source and then
 * look at the handles or the live counters. A null result from Open does not mean that nothing is
 * held, so Close belongs after a failed Open too.
 */
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/input_view.h"
#include "tests/common/stand_in_test.h"
#include "tests/common/sparse_file.h"
#include "tests/common/temp_files.h"

namespace {

class InputViewTest : public StandInTest {};

// The reach equals the size of allflags.mki in the fixture tests. The granularity is the 64 KB
// step at which Windows lets a file view begin.
constexpr size_t kReach = 145096;
constexpr uint64_t kGranularity = 65536;

// Since 7 is odd, the bytes run through 256 different values before repeating, so a window that is
// off by 1 to 255 bytes does not compare equal.
std::vector<uint8_t> Counting(size_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(i * 7);
  return data;
}

// Plays the other program that has the file open. A refusal comes back as INVALID_HANDLE_VALUE,
// not as null, and the caller closes a handle it did get.
HANDLE Hold(const std::string& path, DWORD access, DWORD share_mode) {
  return CreateFileA(path.c_str(), access, share_mode, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(InputViewTest, MissingFileHoldsNothing) {
  InputView view = {};
  EXPECT_EQ(view.Open((test_files::ScratchDir() / "absent.mki").c_str(), 0, kReach), nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, but the view must show null here.
  EXPECT_EQ(view.file_handle, nullptr);
  EXPECT_EQ(view.mapping_handle, nullptr);
  EXPECT_EQ(view.view, nullptr);
  view.Close();
}

TEST_F(InputViewTest, MapsFromTheOffsetToTheReachOrTheEndOfTheFile) {
  const struct {
    size_t file_bytes;
    uint64_t offset;
    size_t reach;
    // The smaller of the reach and what the file has left. At offset 65535 of 200000 bytes, 134465
    // are left and the reach is not met; at 65537 of 300000, 234463 are left and the reach of
    // 145096 decides.
    size_t want_length;
  } cases[] = {
      {3000, 0, 2048, 2048},      {3000, 0, kReach, 3000},   {1500, 0, 2048, 1500},
      {1, 0, kReach, 1},          {3000, 100, 40, 40},       {3000, 2999, kReach, 1},
      // Offsets on both sides of a granularity boundary.
      {200000, 65535, kReach, 200000 - 65535}, {200000, 65536, 100, 100},
      {300000, 65537, kReach, kReach},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.file_bytes) + " bytes, offset " + std::to_string(c.offset) +
                 ", reach " + std::to_string(c.reach));
    const std::vector<uint8_t> data = Counting(c.file_bytes);
    const std::string path = test_files::WriteFile("view.bin", data);
    InputView view = {};
    const uint8_t* bytes = view.Open(path.c_str(), c.offset, c.reach);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(view.length, c.want_length);
    EXPECT_EQ(std::memcmp(bytes, data.data() + c.offset, c.want_length), 0);
    // A view can begin only at a multiple of the granularity, so the wanted byte may lie inside
    // it: offset 65535 is 65535 bytes into a view from 0, and offset 65537 is 1 byte into a view
    // from 65536. The unsigned cast also makes a pointer before the view fail.
    EXPECT_LT(size_t(bytes - view.view), kGranularity) << "mapped from far before the offset";
    EXPECT_EQ(stand_in::ReadCounters().live_views, 1);
    view.Close();
    view.Close();  // the second Close releases nothing
    EXPECT_EQ(stand_in::ReadCounters().live_views, 0);
    EXPECT_EQ(stand_in::ReadCounters().live_handles, 0);
  }
}

TEST_F(InputViewTest, NoByteAtTheOffsetMapsNothingAndCloseLetsTheFileGo) {
  const std::string empty = test_files::WriteFile("empty.mki", {});
  const std::string small = test_files::WriteFile("small.mki", Counting(100));
  // An offset equal to the size is already past the last byte: in the 100-byte file, 99 is the
  // last one that can be mapped.
  for (const auto& [path, offset] :
       {std::pair{empty, uint64_t{0}}, std::pair{small, uint64_t{100}},
        std::pair{small, uint64_t{1} << 40}}) {
    InputView view = {};
    EXPECT_EQ(view.Open(path.c_str(), offset, kReach), nullptr) << path << " at " << offset;
    EXPECT_NE(view.file_handle, nullptr);
    EXPECT_EQ(view.view, nullptr);
    view.Close();
    // Share mode 0 asks for the file exclusively, which fails while any other handle to it is
    // open.
    HANDLE again = Hold(path, GENERIC_READ, 0);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "the file is free again at once";
    CloseHandle(again);
  }
}

// Readers are shared with, writers are not, both ways round: a file that
// someone writes is not opened, and while a view holds a file nobody can
// open it to write.
TEST_F(InputViewTest, SharesTheFileWithReadersOnly) {
  const std::string path = test_files::WriteFile("held.mki", Counting(100));
  const struct {
    const char* holder;
    DWORD access;
    DWORD share_mode;
    bool opens;
  } cases[] = {
      {"a reader that shares reading", GENERIC_READ, FILE_SHARE_READ, true},
      {"a reader that shares everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"a reader that shares nothing", GENERIC_READ, 0, false},
      {"a writer that shares reading", GENERIC_WRITE, FILE_SHARE_READ, false},
      {"a reader and writer that shares everything", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
  };
  for (const auto& c : cases) {
    HANDLE held = Hold(path, c.access, c.share_mode);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.holder;
    InputView view = {};
    EXPECT_EQ(view.Open(path.c_str(), 0, kReach) != nullptr, c.opens) << c.holder;
    view.Close();
    CloseHandle(held);
  }

  InputView first = {};
  InputView second = {};
  ASSERT_NE(first.Open(path.c_str(), 0, kReach), nullptr);
  EXPECT_NE(second.Open(path.c_str(), 0, kReach), nullptr) << "a second view reads alongside";
  // Both modes share reading, so the writer itself has no quarrel with the view. The refusal comes
  // from what the view shares.
  for (DWORD share_mode : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    EXPECT_EQ(Hold(path, GENERIC_WRITE, share_mode), INVALID_HANDLE_VALUE)
        << "a writer got in while a view holds the file";
  }
}

// Sparse files of 1.5 GB and 5 GB (no disk space taken), with a picture-sized
// run of bytes near the start and near the end: each window is the bytes
// asked for and no more than the reach beyond them.
TEST_F(InputViewTest, WindowsDeepInsideLargeSparseFiles) {
  const std::vector<uint8_t> run = Counting(4096);
  for (uint64_t file_bytes : {uint64_t{1500000000}, uint64_t{5000000000}}) {
    // The second offset leaves 4096 + 77 = 4173 bytes, fewer than the reach, so the window ends
    // with the file. In the larger file that offset is above 4294967295 and does not fit in 32
    // bits.
    const std::vector<uint64_t> offsets = {4099, file_bytes - run.size() - 77};
    const std::string path = test_files::WriteSparseFile("sparse.img", file_bytes, run, offsets);
    ASSERT_FALSE(path.empty());
    for (uint64_t offset : offsets) {
      SCOPED_TRACE(std::to_string(file_bytes) + "-byte file, offset " + std::to_string(offset));
      InputView view = {};
      const uint8_t* bytes = view.Open(path.c_str(), offset, kReach);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(view.length, std::min<uint64_t>(kReach, file_bytes - offset));
      EXPECT_EQ(std::memcmp(bytes, run.data(), run.size()), 0);
      EXPECT_LT(size_t(bytes - view.view), kGranularity);
    }
    unlink(path.c_str());
  }
}

}  // namespace
