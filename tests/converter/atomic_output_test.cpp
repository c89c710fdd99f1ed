// Outputs go into place whole or not at all, and never behind a temporary.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/temp_files.h"
#include "converter/atomic_output.h"
#include "converter/interrupts.h"

namespace {

namespace fs = std::filesystem;
using mki_tool::WriteFileInPlace;
using mki_tool::WriteStatus;

const std::vector<uint8_t> kOld = {'o', 'l', 'd'};
const std::vector<uint8_t> kNew(5000, 'n');

using test_files::Listing;


TEST(WriteFileInPlace, OutcomeForEachStartingPoint) {
  const struct {
    const char* name;
    bool existing;   // the target exists with kOld
    bool overwrite;
    WriteStatus status;
    std::vector<uint8_t> content;  // of the target afterwards
  } cases[] = {
      {"new file", false, false, WriteStatus::kWritten, kNew},
      {"new file, overwrite allowed", false, true, WriteStatus::kWritten, kNew},
      {"existing file kept", true, false, WriteStatus::kExists, kOld},
      {"existing file replaced", true, true, WriteStatus::kWritten, kNew},
  };
  for (const auto& c : cases) {
    const std::string folder = test_files::FreshFolder("in_place");
    const std::string target = folder + "/out.png";
    if (c.existing) test_files::WriteFile("in_place/out.png", kOld);
    const auto outcome = WriteFileInPlace(target, kNew, c.overwrite);
    EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.error;
    EXPECT_EQ(test_files::ReadFile(target), c.content) << c.name;
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.png"}) << c.name;
  }
}

TEST(WriteFileInPlace, NewFilesGetTheUsualMode) {
  const std::string folder = test_files::FreshFolder("mode");
  const mode_t old_mask = umask(022);
  ASSERT_EQ(WriteFileInPlace(folder + "/m.png", kNew, false).status, WriteStatus::kWritten);
  umask(old_mask);
  EXPECT_EQ(fs::status(folder + "/m.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST(WriteFileInPlace, FailuresLeaveNothingBehind) {
  // The target's folder is missing: no temporary can be made.
  const std::string missing = test_files::FreshFolder("failures") + "/no/such/folder/out.png";
  auto outcome = WriteFileInPlace(missing, kNew, false);
  EXPECT_EQ(outcome.status, WriteStatus::kFailed);
  EXPECT_NE(outcome.error.find("cannot write"), std::string::npos) << outcome.error;

  // The target is a folder: the temporary is written, then cannot be renamed.
  const std::string folder = test_files::FreshFolder("onto_folder");
  fs::create_directory(folder + "/out.png");
  outcome = WriteFileInPlace(folder + "/out.png", kNew, true);
  EXPECT_EQ(outcome.status, WriteStatus::kFailed);
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.png"});
  EXPECT_TRUE(fs::is_directory(folder + "/out.png"));
}

// In a child process: writes with the file size limit at 1000 bytes, as a
// full disk would stop it; exits 0 when the write failed as it should.
void WriteUnderSizeLimit(const std::string& target) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = {1000, 1000};
  setrlimit(RLIMIT_FSIZE, &limit);
  const auto outcome = WriteFileInPlace(target, kNew, true);
  const bool failed = outcome.status == WriteStatus::kFailed &&
                      outcome.error.find("File too large") != std::string::npos;
  _exit(failed ? 0 : 1);  // no exit handlers: the scratch folder stays
}

// In a child process, since a stop cannot be taken back.
void WriteAfterStop(const std::string& target) {
  mki_tool::RequestStop(SIGINT);
  const auto outcome = WriteFileInPlace(target, kNew, false);
  _exit(outcome.status == WriteStatus::kInterrupted ? 0 : 1);
}

// In a child process: a stop comes while the named temporary is being
// written (a watcher raises it as soon as the temporary appears, and the
// write is long enough to be still under way). Exits 0 when the write was
// given up: the target never made and no temporary left.
void StopDuringNamedWrite(const std::string& folder) {
  mki_tool::AllowUnnamedTemporaries(false);
  std::thread watcher([&] {
    for (;;) {
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (mki_tool::IsTemporaryName(entry.path().filename().string())) {
          mki_tool::RequestStop(SIGTERM);
          return;
        }
      }
    }
  });
  const std::vector<uint8_t> long_file(size_t{64} << 20, 'n');
  const auto outcome = WriteFileInPlace(folder + "/out.png", long_file, false);
  watcher.join();
  if (outcome.status != WriteStatus::kInterrupted) _exit(2);  // the stop came too late
  _exit(Listing(folder).empty() ? 0 : 1);
}

// A write that fails halfway removes its temporary and leaves the old file
// as it was.
TEST(WriteFileInPlace, WriteErrorKeepsTheOldFile) {
  const std::string folder = test_files::FreshFolder("size_limit");
  test_files::WriteFile("size_limit/out.png", kOld);
  EXPECT_EXIT(WriteUnderSizeLimit(folder + "/out.png"), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(test_files::ReadFile(folder + "/out.png"), kOld);
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.png"});
}

// Once a stop is asked for, nothing more goes into place.
TEST(WriteFileInPlace, StopRequestedWritesNothing) {
  const std::string folder = test_files::FreshFolder("stopped");
  EXPECT_EXIT(WriteAfterStop(folder + "/out.png"), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(Listing(folder).empty());
}

TEST(WriteFileInPlace, StopDuringTheNamedWriteLeavesNothing) {
  const std::string folder = test_files::FreshFolder("stopped_named");
  EXPECT_EXIT(StopDuringNamedWrite(folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(Listing(folder), std::vector<std::string>{});
}

// Both ways to a finished file: the unnamed file linked in, and the named
// temporary where a file system has no unnamed files. Each gives the same
// outcomes, for names up to the longest a folder takes.
TEST(WriteFileInPlace, BothTemporaryKindsForEveryStartingPoint) {
  const std::string longest(251, 'n');
  const struct {
    const char* name;
    std::string file;
    bool existing;
    bool overwrite;
    WriteStatus status;
  } cases[] = {
      {"new", "out.png", false, false, WriteStatus::kWritten},
      {"kept", "out.png", true, false, WriteStatus::kExists},
      {"replaced", "out.png", true, true, WriteStatus::kWritten},
      {"255-byte name", longest + ".png", false, false, WriteStatus::kWritten},
      {"255-byte name replaced", longest + ".png", true, true, WriteStatus::kWritten},
  };
  for (bool unnamed : {true, false}) {
    mki_tool::AllowUnnamedTemporaries(unnamed);
    for (const auto& c : cases) {
      const std::string folder = test_files::FreshFolder("kinds");
      if (c.existing) test_files::WriteFile("kinds/" + c.file, kOld);
      const auto outcome = WriteFileInPlace(folder + "/" + c.file, kNew, c.overwrite);
      EXPECT_EQ(outcome.status, c.status) << c.name << unnamed << ": " << outcome.error;
      EXPECT_EQ(test_files::ReadFile(folder + "/" + c.file),
                c.status == WriteStatus::kWritten ? kNew : kOld)
          << c.name << unnamed;
      EXPECT_EQ(Listing(folder), std::vector<std::string>{c.file}) << c.name << unnamed;
    }
  }
  mki_tool::AllowUnnamedTemporaries(true);
}

// A folder at the target's name is an error, not "exists", and stays.
TEST(WriteFileInPlace, FolderAtTheNameIsNeverReplaced) {
  for (bool overwrite : {false, true}) {
    const std::string folder = test_files::FreshFolder("folder_target");
    fs::create_directory(folder + "/out.png");
    const auto outcome = WriteFileInPlace(folder + "/out.png", kNew, overwrite);
    EXPECT_EQ(outcome.status, WriteStatus::kFailed);
    EXPECT_EQ(outcome.error, "is a directory");
    EXPECT_TRUE(fs::is_directory(folder + "/out.png"));
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"out.png"});
  }
}

TEST(TemporaryName, ShortHiddenAndFixedLength) {
  EXPECT_TRUE(mki_tool::IsTemporaryName(".mki-a1B2c3"));
  EXPECT_FALSE(mki_tool::IsTemporaryName(".out.png.part-a1B2c3"));
  EXPECT_FALSE(mki_tool::IsTemporaryName("mki-a1B2c3"));
}

}  // namespace
