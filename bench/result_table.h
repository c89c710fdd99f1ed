// The table printed after a benchmark run: each row's time per picture in
// microseconds and core cycles beside the first baseline (memcpy of 128,000
// bytes), the allocation counts, and which of the decoder's targets the run
// meets, each with its spread over the processes that measured it.
#pragma once

#include <string>
#include <vector>

#include "bench/min_of_n.h"

namespace result_table {

// What one process measured, pinned to `core`.
struct Process {
  int core = -1;
  std::vector<min_of_n::Measured> rows;
};

struct Report {
  std::string processor;  // as CPUID names it
  std::string sets;       // the kernel sets that run, lowest first
  std::string best;       // the set maki_decode uses by default
  unsigned rounds = 0;
  bool smoke = false;     // a few rounds: the ratios mean nothing
  std::vector<Process> processes;
};

// A ratio the issues set: numerator / denominator against a limit.
struct Target {
  std::string what;
  std::string numerator;    // row names
  std::string denominator;
  double limit;
  bool at_most;             // ratio <= limit, else ratio >= limit
  std::string counter = {}; // the rows' counter of that name, else their cycles
};

// Prints the rows with every ratio to `baseline`, then the targets.
void Print(const Report& report, const std::string& baseline, const std::vector<Target>& targets);

// Puts the processor, the rows and the targets as Markdown into `path`,
// between its lines kDocBegin and kDocEnd.
bool WriteIntoDoc(const std::string& path, const Report& report,
                  const std::vector<Target>& targets);

constexpr const char* kDocBegin = "<!-- native rows: written by ./bench.sh from here -->";
constexpr const char* kDocEnd = "<!-- native rows: to here -->";

}  // namespace result_table
