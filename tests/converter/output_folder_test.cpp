// Output folders are entered without following links below the base.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/temp_files.h"
#include "converter/output_folder.h"

namespace {

namespace fs = std::filesystem;
using mki_tool::OutputFolder;

std::string Fresh(const std::string& name) {
  const fs::path folder = test_files::ScratchDir() / name;
  // Empties what an earlier run left: the links made below could not be created over existing
  // ones, and the victim folder has to start empty.
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string();
}

TEST(OutputFolder, MakesTheBaseAndTheFoldersBelow) {
  const std::string root = Fresh("folders");
  // Neither out nor base exists yet, so both the base and the two levels under it have to be made.
  const OutputFolder folder(root + "/out/base", "a/b", true);
  ASSERT_TRUE(folder.ok()) << folder.error();
  EXPECT_TRUE(fs::is_directory(root + "/out/base/a/b"));
  // Without `make` a missing base is an error.
  const OutputFolder missing(root + "/nowhere", "", false);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
}

TEST(OutputFolder, LinksBelowTheBaseAreRefused) {
  const std::string root = Fresh("links");
  const std::string victim = Fresh("victim");
  fs::create_directories(root + "/out/real");
  fs::create_directory_symlink(victim, root + "/out/sub");
  fs::create_directory_symlink(victim, root + "/out/real/deeper");
  // The path is relative to the scratch directory, so it lands in the folder that Fresh("links")
  // made.
  test_files::WriteFile("links/out/file", {});
  const struct {
    const char* below;
    const char* error;
  } cases[] = {
      {"sub", "/out/sub is a symbolic link (outputs stay inside "},
      {"sub/x", "/out/sub is a symbolic link"},
      {"real/deeper", "/out/real/deeper is a symbolic link"},
      {"file/x", "/out/file is not a folder"},
      {"real/../..", " leaves "},
  };
  // `make` is true throughout, so following the link for "sub/x" would create x inside the victim
  // folder. "real/../.." goes one level down and two up, which ends above the base.
  for (const auto& c : cases) {
    const OutputFolder folder(root + "/out", c.below, true);
    EXPECT_FALSE(folder.ok()) << c.below;
    EXPECT_NE(folder.error().find(c.error), std::string::npos) << c.below << ": " << folder.error();
  }
  // Has to come before the last case, which goes through the link on purpose and makes a folder in
  // there.
  EXPECT_TRUE(fs::is_empty(victim));
  // The base itself is the user's to name, links and all.
  const OutputFolder through(root + "/out/sub", "inside", true);
  EXPECT_TRUE(through.ok()) << through.error();
}

}  // namespace
