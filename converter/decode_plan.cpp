#include "converter/decode_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>
#include <system_error>

#include "converter/standard_output.h"

namespace mki_tool {
namespace {

namespace fs = std::filesystem;

// The key two outputs clash on: the absolute, normalised path.
std::string PathKey(const fs::path& path) {
  std::error_code ignored;
  return fs::absolute(path, ignored).lexically_normal().string();
}

// A relative path that stays inside the folder it is relative to.
bool StaysInside(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return false;
  for (const fs::path& part : relative) {
    if (part == "..") return false;
  }
  return true;
}

// Claims of outputs: the key two outputs clash on, and the input that has it.
using Claims = std::map<std::string, std::string>;

struct Planner {
  const DecodeRequest& request;
  const PlanSink& sink;
  // Outputs claimed over the whole run: only when several operands are
  // given, which may name one file twice or walk folders whose outputs meet
  // under -d. One folder walked claims its outputs folder by folder (two
  // inputs can only meet in the same folder), so memory stays flat.
  Claims everywhere;
  bool claim_everywhere;
  size_t planned = 0;

  // `local`: the claims of the folder being walked, or null.
  void Add(const fs::path& input, const fs::path& base, const fs::path& below,
           const std::string& name, bool make_base, Claims* local) {
    const fs::path output = base / below / name;
    const std::string input_name = input.string();
    const std::string output_name = output.string();
    const std::string key = PathKey(output);
    std::error_code ignored;
    if (key == PathKey(input) || fs::equivalent(input, output, ignored)) {
      sink.problem({input_name, "the output " + output_name + " would replace the input"});
      return;
    }
    for (Claims* claims : {local, claim_everywhere ? &everywhere : nullptr}) {
      if (claims == nullptr) continue;
      auto [it, fresh] = claims->emplace(key, input_name);
      if (!fresh) {
        sink.problem({input_name, "the output " + output_name + " is already the output of " +
                                      it->second});
        return;
      }
    }
    ++planned;
    sink.job({input_name, output_name, base.string(), below.string(), name, make_base});
  }

  void AddFile(const fs::path& input) {
    if (request.output == kStandardOutputName) {
      DecodeJob job;
      job.input = input.string();
      job.output = "standard output";
      job.to_standard_output = true;
      ++planned;
      sink.job(job);
      return;
    }
    if (!request.output.empty()) {
      const fs::path output(request.output);
      Add(input, output.parent_path(), "", output.filename().string(), false, nullptr);
      return;
    }
    const std::string name = OutputFileName(input.filename().string(), request.format);
    if (!request.directory.empty()) {
      Add(input, request.directory, "", name, true, nullptr);
    } else {
      Add(input, input.parent_path(), "", name, false, nullptr);
    }
  }

  // Plans every entry named *.mki in `folder` (in name order), then walks
  // its folders: each folder's pictures go to work before the walk goes on,
  // and nothing of a folder is kept once it is done. Links are never
  // followed, to folders or to files, as cp -R follows none: a link named
  // *.mki is named as not converted (a link out of the tree would otherwise
  // have mki open whatever it points to, as root /etc/shadow). What is not
  // a regular file (a FIFO, a device) is planned, so that its decode names
  // it and counts it as failed. A folder that cannot be read is a problem.
  void Walk(const fs::path& root, const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::none, error);
    if (error) {
      sink.problem({folder.string(), "cannot be read: " + error.message()});
      return;
    }
    std::vector<fs::path> folders;
    std::vector<fs::path> pictures;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      std::error_code type_error;
      const fs::file_status own = it->symlink_status(type_error);
      if (fs::is_directory(own)) {
        folders.push_back(it->path());
      } else if (HasMakiExtension(it->path().filename().string())) {
        pictures.push_back(it->path());
      }
    }
    if (error) sink.problem({folder.string(), "cannot be read in full: " + error.message()});
    std::sort(pictures.begin(), pictures.end());
    Claims local;
    for (const fs::path& input : pictures) {
      if (Stopped()) return;
      std::error_code link_error;
      if (fs::is_symlink(fs::symlink_status(input, link_error))) {
        sink.problem({input.string(), "is a symbolic link (-r follows none: name it to decode "
                                      "the file it points to)"});
        continue;
      }
      const std::string name = OutputFileName(input.filename().string(), request.format);
      if (request.directory.empty()) {
        Add(input, input.parent_path(), "", name, false, &local);
        continue;
      }
      const fs::path relative = input.lexically_relative(root);
      if (!StaysInside(relative)) {
        sink.problem({input.string(), "lies outside " + root.string()});
        continue;
      }
      Add(input, request.directory, relative.parent_path(), name, true, &local);
    }
    local.clear();
    pictures = {};
    std::sort(folders.begin(), folders.end());
    for (const fs::path& below : folders) {
      if (Stopped()) return;
      Walk(root, below);
    }
  }

  bool Stopped() const { return sink.stop != nullptr && sink.stop->load(); }
};

}  // namespace

bool HasMakiExtension(const std::string& name) {
  if (name.size() <= 4) return false;
  std::string tail = name.substr(name.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".mki";
}

std::string OutputFileName(const std::string& input_name, OutputFormat format) {
  const char* extension = format == OutputFormat::kPng ? ".png" : ".bmp";
  return fs::path(input_name).replace_extension(extension).string();
}

size_t PlanDecode(const DecodeRequest& request, const PlanSink& sink) {
  Planner planner{request, sink, {}, request.inputs.size() > 1};
  for (const std::string& operand : request.inputs) {
    std::error_code error;
    const fs::path input(operand);
    if (fs::is_directory(input, error)) {
      if (request.recursive) {
        planner.Walk(input, input);
      } else {
        sink.problem({operand, "is a directory (-r decodes the MAKI pictures in it)"});
      }
    } else {
      planner.AddFile(input);  // a missing file is reported when it is decoded
    }
  }
  return planner.planned;
}

DecodePlan PlanDecode(const DecodeRequest& request) {
  DecodePlan plan;
  const PlanSink sink{[&plan](DecodeJob job) { plan.jobs.push_back(std::move(job)); },
                      [&plan](PlanProblem problem) { plan.problems.push_back(std::move(problem)); }};
  PlanDecode(request, sink);
  return plan;
}

}  // namespace mki_tool
