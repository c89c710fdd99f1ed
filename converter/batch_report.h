// What a batch of conversions tells the user on stderr while it runs: on a
// terminal a progress bar with messages above it, otherwise one plain line
// per file; at the end a summary of converted, failed and skipped files.
// Safe to call from the worker threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace mki_tool {

struct BatchCounts {
  size_t converted = 0;
  size_t failed = 0;
  size_t skipped = 0;
  size_t kept = 0;  // outputs already there, left alone on purpose (-n, -u)
};

class BatchReport {
 public:
  // `total` files in all. `batch` shows progress and a summary; a single
  // conversion shows only its errors. `quiet` keeps only the errors.
  BatchReport(FILE* stream, bool terminal, size_t total, bool batch, bool quiet);

  // More files found (the total grows as folders are walked).
  void AddToTotal(size_t files);
  void Converted(const std::string& input, const std::string& output);
  void Failed(const std::string& name, const std::string& message);
  void Skipped(const std::string& name, const std::string& message);
  // An output already there that was asked to be kept: no message of its own.
  void Kept(const std::string& name);
  // Closes the bar and prints the summary; `interrupted` says why files are left.
  void Finish(bool interrupted);

  BatchCounts counts() const;

 private:
  void Message(const std::string& line);
  void DrawBar(bool force);
  void ClearBar();

  FILE* stream_;
  bool terminal_;
  size_t total_;
  bool batch_;
  bool quiet_;
  bool bar_shown_ = false;
  BatchCounts counts_;
  std::chrono::steady_clock::time_point last_draw_;
  mutable std::mutex mutex_;
};

}  // namespace mki_tool
