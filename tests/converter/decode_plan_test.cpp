// Which output `mki decode` gives each input, and the clashes it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/temp_files.h"
#include "converter/decode_plan.h"

namespace {

namespace fs = std::filesystem;
using mki_tool::DecodePlan;
using mki_tool::DecodeRequest;
using mki_tool::OutputFormat;
using mki_tool::PlanDecode;

// A fresh folder in the scratch directory with empty files at `files`.
std::string Tree(const std::string& name, const std::vector<std::string>& files) {
  // Returns the folder's full path without a trailing slash; tests that join names to it add the
  // slash themselves.
  const fs::path root = test_files::ScratchDir() / name;
  // Clearing first matters because the recursive tests compare the whole plan: a file or link left
  // from an earlier run would turn up as an extra job or problem.
  fs::remove_all(root);
  fs::create_directories(root);
  for (const std::string& file : files) {
    // A file such as "x/y/deep.MKI" needs root/x/y to exist before it can be written; for "a.mki"
    // this is the root itself, already there, and the call does nothing.
    fs::create_directories((root / file).parent_path());
    // The path handed over starts at `name`, not at `root`: WriteFile places it under the scratch
    // directory by itself.
    test_files::WriteFile((fs::path(name) / file).string(), {});
  }
  return root.string();
}

// Gives the (input, output) pairs in the plan's own order, so a comparison with a list also checks
// the order of the jobs. Include the trailing slash in `strip`, or the shortened paths keep a
// leading one.
std::vector<std::pair<std::string, std::string>> Jobs(const DecodePlan& plan,
                                                       const std::string& strip) {
  std::vector<std::pair<std::string, std::string>> jobs;
  auto relative = [&strip](const std::string& path) {
    // rfind from position 0 can match only at the start, which makes it a prefix test. With strip
    // "/t/plan_files/", "/t/plan_files/sub/b.MKI" becomes "sub/b.MKI", while a path outside that
    // folder stays whole and so shows up in a failed comparison.
    return path.rfind(strip, 0) == 0 ? path.substr(strip.size()) : path;
  };
  for (const auto& job : plan.jobs) jobs.emplace_back(relative(job.input), relative(job.output));
  return jobs;
}

// Only the last extension is replaced, so "two.dots.mki" keeps "two.dots". A name without an
// extension gets one appended, and ".mki" counts as such a name, hence ".mki.png". The letter case
// of the stem is kept.
TEST(OutputFileName, ReplacesTheExtension) {
  const struct {
    const char* input;
    OutputFormat format;
    const char* output;
  } cases[] = {
      {"pic.mki", OutputFormat::kPng, "pic.png"},
      {"PIC.MKI", OutputFormat::kPng, "PIC.png"},
      {"pic.mki", OutputFormat::kBmp, "pic.bmp"},
      {"noext", OutputFormat::kPng, "noext.png"},
      {"two.dots.mki", OutputFormat::kPng, "two.dots.png"},
      {".mki", OutputFormat::kPng, ".mki.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(mki_tool::OutputFileName(c.input, c.format), c.output);
}

TEST(HasMakiExtension, AnyLetterCase) {
  EXPECT_TRUE(mki_tool::HasMakiExtension("a.mki"));
  EXPECT_TRUE(mki_tool::HasMakiExtension("A.MKI"));
  EXPECT_TRUE(mki_tool::HasMakiExtension("a.Mki"));
  EXPECT_FALSE(mki_tool::HasMakiExtension("a.mkv"));
  // The dot is part of the extension: a file called just "mki" has none.
  EXPECT_FALSE(mki_tool::HasMakiExtension("mki"));
  // Only the last extension counts, so ".mki" in the middle of a name is not enough.
  EXPECT_FALSE(mki_tool::HasMakiExtension("a.mki.png"));
  // ".mki" alone is a hidden file with no extension, as the shell's *.mki
  // sees it; a hidden file with a name before the extension is a picture.
  EXPECT_FALSE(mki_tool::HasMakiExtension(".mki"));
  EXPECT_FALSE(mki_tool::HasMakiExtension(".MKI"));
  EXPECT_TRUE(mki_tool::HasMakiExtension("..mki"));
  EXPECT_TRUE(mki_tool::HasMakiExtension(".a.mki"));
}

TEST(PlanDecode, FilesGoBesideTheirInputsOrIntoTheFolder) {
  const std::string root = Tree("plan_files", {"a.mki", "sub/b.MKI"}) + "/";
  DecodeRequest beside;
  beside.inputs = {root + "a.mki", root + "sub/b.MKI"};
  EXPECT_EQ(Jobs(PlanDecode(beside), root),
            (std::vector<std::pair<std::string, std::string>>{{"a.mki", "a.png"},
                                                              {"sub/b.MKI", "sub/b.png"}}));
  // The copy keeps both inputs and changes only where and as what they are written. Files named
  // one by one lose their folder on the way: sub/b.MKI becomes out/b.bmp, not out/sub/b.bmp. The
  // recursive walk below keeps the folders.
  DecodeRequest into = beside;
  into.directory = root + "out";
  into.format = OutputFormat::kBmp;
  EXPECT_EQ(Jobs(PlanDecode(into), root),
            (std::vector<std::pair<std::string, std::string>>{{"a.mki", "out/a.bmp"},
                                                              {"sub/b.MKI", "out/b.bmp"}}));
  DecodeRequest named;
  named.inputs = {root + "a.mki"};
  // An explicit output is taken as the whole path, name and extension included. The folder x does
  // not exist, and planning does not mind.
  named.output = root + "x/picture.bmp";
  EXPECT_EQ(Jobs(PlanDecode(named), root),
            (std::vector<std::pair<std::string, std::string>>{{"a.mki", "x/picture.bmp"}}));
}

// Of the six files only top.mki and x/y/deep.MKI become jobs. The others are passed over silently,
// since `problems` must stay empty: a wrong extension, .mki not at the end, and x/.mki, which is a
// hidden file without an extension.
TEST(PlanDecode, RecursiveWalkKeepsTheTreeUnderTheFolder) {
  const std::string root =
      Tree("plan_tree",
           {"top.mki", "x/y/deep.MKI", "x/notes.txt", "x/pic.png", "z.mki.bak", "x/.mki"});
  DecodeRequest request;
  request.inputs = {root};
  request.recursive = true;
  request.directory = test_files::ScratchDir() / "plan_tree_out";
  const DecodePlan plan = PlanDecode(request);
  EXPECT_TRUE(plan.problems.empty());
  const std::string out = request.directory + "/";
  // An assertion rather than an expectation, because the lines below index the jobs and would read
  // past the end of a shorter list.
  ASSERT_EQ(plan.jobs.size(), 2u);
  EXPECT_EQ(plan.jobs[0].input, root + "/top.mki");
  EXPECT_EQ(plan.jobs[0].output, out + "top.png");
  EXPECT_EQ(plan.jobs[1].input, root + "/x/y/deep.MKI");
  EXPECT_EQ(plan.jobs[1].output, out + "x/y/deep.png");

  request.directory.clear();  // beside each input instead
  const DecodePlan beside = PlanDecode(request);
  ASSERT_EQ(beside.jobs.size(), 2u);
  EXPECT_EQ(beside.jobs[1].output, root + "/x/y/deep.png");
}

TEST(PlanDecode, LinksToOtherFoldersAreNotFollowed) {
  const std::string outside = Tree("plan_outside", {"secret.mki"});
  const std::string root = Tree("plan_links", {"own.mki"});
  // Made after Tree, which wipes the folder it builds. Were the link followed, link/secret.mki
  // would appear as a second job.
  fs::create_directory_symlink(outside, root + "/link");
  DecodeRequest request;
  request.inputs = {root};
  request.recursive = true;
  request.directory = test_files::ScratchDir() / "plan_links_out";
  const DecodePlan plan = PlanDecode(request);
  ASSERT_EQ(plan.jobs.size(), 1u);
  EXPECT_EQ(plan.jobs[0].input, root + "/own.mki");
}

// Entries named *.mki that are no regular file but no link either are
// planned like any other, so that the decode names each and counts it as
// failed. Links are not followed, to files no more than to folders (as
// cp -R copies a link, not what it points to): each is a problem, wherever
// it points, inside the tree or out of it.
TEST(PlanDecode, WalkFollowsNoLinkToAFile) {
  const std::string outside = Tree("plan_file_outside", {"secret.mki"});
  const std::string root = Tree("plan_special", {"own.mki"});
  // gone.mki is never created, so this link points to nothing.
  fs::create_symlink(root + "/gone.mki", root + "/dangling.mki");
  fs::create_symlink("/dev/zero", root + "/zero.mki");
  fs::create_symlink(outside + "/secret.mki", root + "/out.mki");
  fs::create_symlink(root + "/own.mki", root + "/in.mki");
  fs::create_symlink(root + "/own.mki", root + "/pointer.txt");  // not by its name
  // A named pipe with no writer: opening it for reading in the ordinary way would block, so a plan
  // that opened its inputs would hang here. It is still expected as a job.
  mkfifo((root + "/fifo.mki").c_str(), 0600);
  DecodeRequest request;
  request.inputs = {root};
  request.recursive = true;
  const DecodePlan plan = PlanDecode(request);
  EXPECT_EQ(Jobs(plan, root + "/"),
            (std::vector<std::pair<std::string, std::string>>{{"fifo.mki", "fifo.png"},
                                                              {"own.mki", "own.png"}}));
  std::vector<std::string> links;
  for (const auto& problem : plan.problems) {
    // Problem names are full paths; the extra 1 drops the slash after the root, leaving "in.mki"
    // and the like.
    links.push_back(problem.name.substr(root.size() + 1));
    EXPECT_NE(problem.message.find("is a symbolic link (-r follows none"), std::string::npos)
        << problem.message;
  }
  // The links were created in the order dangling, zero, out, in, so this list also checks that
  // problems come sorted by name. pointer.txt is missing from it: a link without the extension is
  // neither a job nor a problem.
  EXPECT_EQ(links, (std::vector<std::string>{"dangling.mki", "in.mki", "out.mki", "zero.mki"}));
  // Named as an operand, a link is the file it points to.
  DecodeRequest named;
  named.inputs = {root + "/out.mki"};
  EXPECT_EQ(PlanDecode(named).jobs.size(), 1u);
}

// Each case must give exactly one problem. Where two inputs meet at one output, one job stays in
// the plan beside the problem; where a single input is refused, no job is left.
TEST(PlanDecode, RefusesClashesBeforeAnyWork) {
  const std::string root = Tree("plan_clash", {"a/x.mki", "b/x.mki", "same.png", "c/d.mki"}) + "/";
  // The fields of the request are filled by position: inputs, output, directory, recursive,
  // format. In the second case the two inputs differ as text, c/d.mki and c/../c/d.mki, yet name
  // the same file, so comparing the strings alone would not find the clash.
  const struct {
    const char* name;
    DecodeRequest request;
    size_t jobs;
    const char* problem_part;
  } cases[] = {
      {"same name from two folders",
       {{root + "a/x.mki", root + "b/x.mki"}, "", root + "out", false, OutputFormat::kPng},
       1,
       "is already the output of"},
      {"one file named twice",
       {{root + "c/d.mki", root + "c/../c/d.mki"}, "", "", false, OutputFormat::kPng},
       1,
       "is already the output of"},
      {"output is the input",
       {{root + "same.png"}, "", "", false, OutputFormat::kPng},
       0,
       "would replace the input"},
      {"folder without -r",
       {{root + "a"}, "", "", false, OutputFormat::kPng},
       0,
       "is a directory"},
  };
  for (const auto& c : cases) {
    const DecodePlan plan = PlanDecode(c.request);
    EXPECT_EQ(plan.jobs.size(), c.jobs) << c.name;
    // Must hold before problems[0] is read below.
    ASSERT_EQ(plan.problems.size(), 1u) << c.name;
    EXPECT_NE(plan.problems[0].message.find(c.problem_part), std::string::npos)
        << c.name << ": " << plan.problems[0].message;
  }
}

TEST(PlanDecode, MissingFilesAreLeftForTheDecodeToReport) {
  DecodeRequest request;
  // Nothing creates this file. The plan still holds a job for it and no problem, so the error
  // comes from the decode.
  request.inputs = {(test_files::ScratchDir() / "no_such.mki").string()};
  const DecodePlan plan = PlanDecode(request);
  EXPECT_TRUE(plan.problems.empty());
  ASSERT_EQ(plan.jobs.size(), 1u);
}

}  // namespace
