/*
 * Gathers one row per benchmark function name while the console reporter prints as usual, then
 * prints the rows as a table with ratios to a baseline, followed by the targets. ReportRuns fills
 * the rows in order of first report. Print looks them up by exact name afterwards: an unknown
 * baseline makes the table's ratios 0, and an unknown target name gives "not measured".
 */
#include "bench/result_table.h"

#include <cstdio>

namespace result_table {
namespace {

double Microseconds(const benchmark::BenchmarkReporter::Run& run) {
  const double time = run.GetAdjustedRealTime();
  switch (run.time_unit) {
    case benchmark::kNanosecond: return time / 1e3;
    case benchmark::kMicrosecond: return time;
    case benchmark::kMillisecond: return time * 1e3;
    case benchmark::kSecond: return time * 1e6;
  }
  return time;
}

const Row* Lookup(const std::vector<Row>& rows, const std::string& name) {
  for (const Row& row : rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A row's time, or its counter of that name (0 when it has none).
double Value(const Row& row, const std::string& counter) {
  if (counter.empty()) return row.microseconds;
  const auto found = row.counters.find(counter);
  return found == row.counters.end() ? 0 : found->second;
}

}  // namespace

// The pointer holds only until a later Find adds a row, since push_back may move the elements.
// ReportRuns is done with it before its next call.
Row* Collector::Find(const std::string& name) {
  for (Row& row : rows_) {
    if (row.name == name) return &row;
  }
  rows_.push_back(Row{name, 0, {}});
  return &rows_.back();
}

// Repetitions report each run and then the aggregates; the median, once
// there, stands for the benchmark.
void Collector::ReportRuns(const std::vector<Run>& runs) {
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    // The function name leaves out arguments and aggregate suffixes, so a median lands in the row
    // of its repetitions. Runs that differ only in arguments share that row too.
    const std::string name = run.run_name.function_name;
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !median) continue;
    // Until a median arrives, each run overwrites the one before: 5, 6 and 9 leave 9, then the
    // median puts 6 there and later plain runs are skipped.
    if (!median && has_median_[name]) continue;
    Row* row = Find(name);
    row->microseconds = Microseconds(run);
    // Merged by name: a counter this run lacks keeps its earlier value.
    for (const auto& counter : run.counters) row->counters[counter.first] = counter.second.value;
    if (median) has_median_[name] = true;
  }
  ConsoleReporter::ReportRuns(runs);
}

void Print(const std::vector<Row>& rows, const std::string& baseline,
           const std::vector<Target>& targets, bool smoke) {
  const Row* base = Lookup(rows, baseline);
  std::printf("\n%-44s %14s %12s %14s %12s\n", "benchmark", "us/picture", "x memcpy",
              "global blocks", "heap blocks");
  for (const Row& row : rows) {
    const double ratio = base != nullptr && base->microseconds > 0
                             ? row.microseconds / base->microseconds
                             : 0;
    std::printf("%-44s %14.2f %12.2f", row.name.c_str(), row.microseconds, ratio);
    const auto global = row.counters.find("global_blocks_per_call");
    const auto heap = row.counters.find("heap_blocks_per_call");
    if (global != row.counters.end() && heap != row.counters.end()) {
      std::printf(" %14.2f %12.2f\n", global->second, heap->second);
    } else {
      std::printf(" %14s %12s\n", "-", "-");
    }
  }
  std::printf("\n%s\n", smoke ? "Targets (smoke run: a few iterations, the ratios mean nothing)"
                              : "Targets");
  for (const Target& target : targets) {
    const Row* numerator = Lookup(rows, target.numerator);
    const Row* denominator = Lookup(rows, target.denominator);
    const double top = numerator == nullptr ? 0 : Value(*numerator, target.counter);
    const double bottom = denominator == nullptr ? 0 : Value(*denominator, target.counter);
    // Tested before the division. A missing counter counts as 0, so a denominator without it ends
    // here, while a numerator without it gives a ratio of 0.
    if (numerator == nullptr || denominator == nullptr || bottom <= 0) {
      std::printf("  %-58s not measured\n", target.what.c_str());
      continue;
    }
    const double ratio = top / bottom;
    // The limit itself passes both ways: 30 over 20 gives 1.5, which meets "at most 1.5" and "at
    // least 1.5".
    const bool met = target.at_most ? ratio <= target.limit : ratio >= target.limit;
    std::printf(target.counter.empty() ? "  %-58s %8.2f  (%s %.1f)  %s\n"
                                       : "  %-58s %8.4f  (%s %.1f)  %s\n",
                target.what.c_str(), ratio,
                target.at_most ? "at most" : "at least", target.limit,
                smoke ? "-" : (met ? "met" : "NOT MET"));
  }
}

}  // namespace result_table
