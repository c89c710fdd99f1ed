#include "converter/decode_plan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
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

struct Planner {
  const DecodeRequest& request;
  DecodePlan plan;
  std::map<std::string, std::string> claimed;  // output key -> input that has it

  void Add(const fs::path& input, const fs::path& base, const fs::path& below,
           const std::string& name, bool make_base) {
    const fs::path output = base / below / name;
    const std::string input_name = input.string();
    const std::string output_name = output.string();
    const std::string key = PathKey(output);
    std::error_code ignored;
    if (key == PathKey(input) || fs::equivalent(input, output, ignored)) {
      plan.problems.push_back({input_name, "the output " + output_name + " would replace the input"});
      return;
    }
    auto [it, fresh] = claimed.emplace(key, input_name);
    if (!fresh) {
      plan.problems.push_back(
          {input_name, "the output " + output_name + " is already the output of " + it->second});
      return;
    }
    plan.jobs.push_back(
        {input_name, output_name, base.string(), below.string(), name, make_base});
  }

  void AddFile(const fs::path& input) {
    if (request.output == kStandardOutputName) {
      DecodeJob job;
      job.input = input.string();
      job.output = "standard output";
      job.to_standard_output = true;
      plan.jobs.push_back(job);
      return;
    }
    if (!request.output.empty()) {
      const fs::path output(request.output);
      Add(input, output.parent_path(), "", output.filename().string(), false);
      return;
    }
    const std::string name = OutputFileName(input.filename().string(), request.format);
    if (!request.directory.empty()) {
      Add(input, request.directory, "", name, true);
    } else {
      Add(input, input.parent_path(), "", name, false);
    }
  }

  // Collects every entry named *.mki in `folder` and below that is no
  // folder of its own, without following links to folders; a folder that
  // cannot be read is a problem. What is not a regular file (a FIFO, a
  // device, a dangling link) is collected too, so that its decode names it
  // and counts it as failed rather than passing it over in silence.
  void Walk(const fs::path& folder, std::vector<fs::path>* found) {
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::none, error);
    if (error) {
      plan.problems.push_back({folder.string(), "cannot be read: " + error.message()});
      return;
    }
    std::vector<fs::path> folders;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
      std::error_code type_error;
      const fs::file_status own = it->symlink_status(type_error);
      if (fs::is_directory(own)) {
        folders.push_back(it->path());
      } else if (HasMakiExtension(it->path().filename().string())) {
        found->push_back(it->path());
      }
    }
    if (error) {
      plan.problems.push_back({folder.string(), "cannot be read in full: " + error.message()});
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& below : folders) Walk(below, found);
  }

  // Every regular file named *.mki under `root`, in name order.
  void AddFolder(const fs::path& root) {
    std::vector<fs::path> found;
    Walk(root, &found);
    std::sort(found.begin(), found.end());
    for (const fs::path& input : found) {
      const std::string name = OutputFileName(input.filename().string(), request.format);
      if (request.directory.empty()) {
        Add(input, input.parent_path(), "", name, false);
        continue;
      }
      const fs::path relative = input.lexically_relative(root);
      if (!StaysInside(relative)) {
        plan.problems.push_back({input.string(), "lies outside " + root.string()});
        continue;
      }
      Add(input, request.directory, relative.parent_path(), name, true);
    }
  }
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

DecodePlan PlanDecode(const DecodeRequest& request) {
  Planner planner{request, {}, {}};
  for (const std::string& operand : request.inputs) {
    std::error_code error;
    const fs::path input(operand);
    if (fs::is_directory(input, error)) {
      if (request.recursive) {
        planner.AddFolder(input);
      } else {
        planner.plan.problems.push_back(
            {operand, "is a directory (-r decodes the MAKI pictures in it)"});
      }
    } else {
      planner.AddFile(input);  // a missing file is reported when it is decoded
    }
  }
  return planner.plan;
}

}  // namespace mki_tool
