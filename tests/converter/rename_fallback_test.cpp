// Where a file system has no RENAME_NOREPLACE (renameat2 fails with EINVAL)
// or no hard links either, a named temporary still goes into place only
// when the target is free. This program's own renameat2 and linkat stand
// in front of the C library's and fail as such file systems do while a
// test asks them to.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_files.h"
#include "converter/atomic_output.h"

namespace {

std::atomic<bool> no_rename_noreplace{false};
std::atomic<bool> no_hard_links{false};

}  // namespace

extern "C" int renameat2(int from_folder, const char* from, int to_folder, const char* to,
                         unsigned flags) {
  using Real = int (*)(int, const char*, int, const char*, unsigned);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "renameat2"));
  if (no_rename_noreplace.load()) {
    errno = EINVAL;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}

extern "C" int linkat(int from_folder, const char* from, int to_folder, const char* to,
                      int flags) {
  using Real = int (*)(int, const char*, int, const char*, int);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "linkat"));
  if (no_hard_links.load()) {
    errno = EPERM;
    return -1;
  }
  return real(from_folder, from, to_folder, to, flags);
}

namespace {

namespace fs = std::filesystem;
using mki_tool::WriteFileInPlace;
using mki_tool::WriteStatus;

TEST(RenameFallback, NamedTemporaryNeverReplacesWithoutNoReplace) {
  const std::vector<uint8_t> old_bytes = {'o', 'l', 'd'};
  const std::vector<uint8_t> new_bytes(5000, 'n');
  mki_tool::AllowUnnamedTemporaries(false);
  no_rename_noreplace = true;
  for (bool links : {true, false}) {
    no_hard_links = !links;
    for (bool existing : {false, true}) {
      const std::string what = std::string(links ? "linked" : "looked then renamed") +
                               (existing ? ", target exists" : ", target free");
      const fs::path folder = test_files::FreshFolder("fallback");
      if (existing) test_files::WriteFile("fallback/out.png", old_bytes);
      const auto outcome = WriteFileInPlace((folder / "out.png").string(), new_bytes, false);
      EXPECT_EQ(outcome.status, existing ? WriteStatus::kExists : WriteStatus::kWritten)
          << what << ": " << outcome.error;
      EXPECT_EQ(test_files::ReadFile((folder / "out.png").string()),
                existing ? old_bytes : new_bytes)
          << what;
      EXPECT_EQ(test_files::Listing(folder.string()), std::vector<std::string>{"out.png"}) << what;
    }
  }
  no_rename_noreplace = false;
  no_hard_links = false;
  mki_tool::AllowUnnamedTemporaries(true);
}

}  // namespace
