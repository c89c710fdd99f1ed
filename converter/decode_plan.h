// Which file `mki decode` writes for which input, planned as the folders
// are walked: each job goes to work as soon as it is planned, so that a
// tree of a million pictures converts in the memory of one folder.
//
//   mki decode A.mki              -> A.png beside the input
//   mki decode A.mki -o X.bmp     -> X.bmp (the extension picks the format)
//   mki decode A.mki -o -         -> standard output (--format picks it)
//   mki decode A.mki B.mki -d OUT -> OUT/A.png, OUT/B.png (names only)
//   mki decode -r PICS            -> every *.mki under PICS, a PNG beside each
//   mki decode -r PICS -d OUT     -> the same tree under OUT: PICS/x/y.mki
//                                    goes to OUT/x/y.png
//
// A folder is walked without following links, to other folders or to
// files (a link named *.mki is a problem, as cp -R copies links rather than
// what they point to); each folder that cannot be read is a problem of its
// own and the walk goes on. The folders below OUT are entered without
// following links when the outputs are written (OutputFolder), so every
// output stays inside OUT. Two inputs that would get the same output, or an
// output that is the input itself, are refused before either is written.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace mki_tool {

enum class OutputFormat { kPng, kBmp };

struct DecodeRequest {
  std::vector<std::string> inputs;
  std::string output;     // -o: the one output file
  std::string directory;  // -d: the folder outputs go to
  bool recursive = false;
  OutputFormat format = OutputFormat::kPng;
};

struct DecodeJob {
  std::string input;
  std::string output;  // the whole path, as shown
  // Where the output goes: the folder the user named (or the input's), made
  // when missing if `make_base`, the folders below it, and the file's name.
  std::string base;
  std::string below;
  std::string name;
  bool make_base = false;
  bool to_standard_output = false;  // -o -: none of the above is used
};

// A file that will not be decoded, and why.
struct PlanProblem {
  std::string name;
  std::string message;
};

struct DecodePlan {
  std::vector<DecodeJob> jobs;
  std::vector<PlanProblem> problems;
};

// Where the plan goes as it is made.
struct PlanSink {
  std::function<void(DecodeJob)> job;
  std::function<void(PlanProblem)> problem;
  // When set, the walk ends as soon as it is.
  const std::atomic<bool>* stop = nullptr;
};

// Plans the request into `sink`, job by job; returns how many jobs.
size_t PlanDecode(const DecodeRequest& request, const PlanSink& sink);

// The whole plan at once.
DecodePlan PlanDecode(const DecodeRequest& request);

// "pic.MKI" -> "pic.png"; a name with no extension gets one.
std::string OutputFileName(const std::string& input_name, OutputFormat format);

// True for names ending in ".mki" in any letter case with something before
// it: ".mki" alone is a hidden file with no extension (as the shell's
// *.mki and every file manager see it), not a picture named "".
bool HasMakiExtension(const std::string& name);

}  // namespace mki_tool
