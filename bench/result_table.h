// The table printed after a benchmark run: each benchmark's time per
// picture beside the first baseline (memcpy of 128,000 bytes), the
// allocation counts, and which of the decoder's targets the run meets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace result_table {

struct Row {
  std::string name;
  double microseconds = 0;  // real time per iteration: the median of repetitions, if any
  std::map<std::string, double> counters;
};

// Prints as the console reporter does and keeps each benchmark's figures.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  const std::vector<Row>& rows() const { return rows_; }

 private:
  Row* Find(const std::string& name);
  std::vector<Row> rows_;
  std::map<std::string, bool> has_median_;
};

// A ratio the issue sets: numerator / denominator against a limit.
struct Target {
  std::string what;
  std::string numerator;    // benchmark names
  std::string denominator;
  double limit;
  bool at_most;             // ratio <= limit, else ratio >= limit
  std::string counter = {}; // the rows' counter of that name, else their times
};

// Prints the table with every ratio to `baseline`, then the targets.
// `smoke`: the timings come from a few iterations and mean nothing.
void Print(const std::vector<Row>& rows, const std::string& baseline,
           const std::vector<Target>& targets, bool smoke);

}  // namespace result_table
