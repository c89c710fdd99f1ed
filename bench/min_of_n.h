// The timing the native benchmark rows share: min-of-N over rounds in one
// process pinned to one core. Each round runs every operation once untimed
// (to warm its code, data and branch history) and then once timed, in an
// order shuffled anew each round, so that a slow spell of a shared machine
// falls on every row alike; each row keeps its fastest round. A chain of
// dependent adds, one cycle each on every core, is timed in the same rounds:
// its fastest time gives the core's clock, so rows also read in cycles.
// Builds for Linux and for Windows (the module benchmark's hosts under Wine).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace min_of_n {

struct Operation {
  std::string name;
  std::function<void()> run;
  // Figures of the row that do not depend on the time (bytes written,
  // blocks allocated per call).
  std::map<std::string, double> counters;
  // Where the operation writes its output, for the table's alignment
  // column; null when it writes to memory the code under test allocates.
  const void* output = nullptr;
  // Untimed, around the operation's two runs in each round: for work that
  // holds something the other operations must not find held (an open file).
  std::function<void()> before = nullptr, after = nullptr;
};

struct Measured {
  std::string name;
  double microseconds = 0;  // the fastest round
  double cycles = 0;        // that time in core cycles, from the add chain
  unsigned rounds = 0;      // rounds the operation was timed in
  std::map<std::string, double> counters;
  int output_offset = -1;   // the output's address modulo 64; -1: not known
};

struct Options {
  unsigned rounds = 2000;
  // A slow operation (PNG writing, libpng) is timed in every k-th round
  // only, so that it takes about this long in all.
  double seconds_per_operation = 1.5;
  unsigned seed = 1;
};

// Times every operation; the chain is the row named kChainRow.
std::vector<Measured> Run(const std::vector<Operation>& operations, const Options& options);

constexpr const char* kChainRow = "add chain";
// Adds in the timed chain.
constexpr unsigned kChainAdds = 20000;

// Pins the calling thread to the core it runs on; returns that core, or -1.
int PinToCurrentCore();

// The processor as CPUID names it: vendor, brand string, family, model and
// stepping (the display values, extended fields folded in). Empty fields
// where the processor is not x86.
struct Processor {
  std::string vendor;
  std::string brand;
  unsigned family = 0, model = 0, stepping = 0;
};
Processor DescribeProcessor();

}  // namespace min_of_n
