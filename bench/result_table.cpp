/*
 * Merges the rows of several benchmark processes into one table and a list of target verdicts,
 * which Print sends to standard output and WriteIntoDoc puts between two markers of a document.
 * Both use the same helpers: Rows gathers each row over the processes by name, RatioOf divides one
 * row by another within each process and takes the median, and Met judges that median. Nothing is
 * kept between calls, and the helpers hand out pointers into the report, so it must not change
 * meanwhile.
 */
#include "bench/result_table.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace result_table {
namespace {

// The result points into process.rows and is null when the name is missing; of two rows with one
// name the first wins.
const min_of_n::Measured* Lookup(const Process& process, const std::string& name) {
  for (const min_of_n::Measured& row : process.rows) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// A row's cycles, or its counter of that name (0 when it has none).
double Value(const min_of_n::Measured& row, const std::string& counter) {
  if (counter.empty()) return row.cycles;
  const auto found = row.counters.find(counter);
  return found == row.counters.end() ? 0 : found->second;
}

// Takes a copy because it sorts. 5, 9, 6 give 6; 4, 6 give 5; no values give 0.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The largest minus the smallest, over the median.
double Spread(const std::vector<double>& values) {
  const double median = Median(values);
  // A median of 0 cannot be divided by. Values 100, 104 and 110 give 10 / 104, or 9.6 %.
  if (values.empty() || median <= 0) return 0;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  return (*high - *low) / median;
}

struct Ratio {
  std::vector<double> per_process;  // empty: not measured
  double median = 0;
  double spread = 0;
};

Ratio RatioOf(const Report& report, const std::string& numerator, const std::string& denominator,
              const std::string& counter) {
  Ratio ratio;
  // Dividing inside each process cancels a shift in speed between processes: 300/100, 330/110 and
  // 310/100 have the median 3, while the ratio of the medians would be 3.1.
  for (const Process& process : report.processes) {
    const min_of_n::Measured* top = Lookup(process, numerator);
    const min_of_n::Measured* bottom = Lookup(process, denominator);
    // One process without either row, or with a denominator of 0, empties the whole result.
    if (top == nullptr || bottom == nullptr || Value(*bottom, counter) <= 0) return {};
    ratio.per_process.push_back(Value(*top, counter) / Value(*bottom, counter));
  }
  ratio.median = Median(ratio.per_process);
  ratio.spread = Spread(ratio.per_process);
  return ratio;
}

// The times and the spread cover the processes that have the row; rounds, offset and first come
// from process 0 alone.
struct RowFigures {
  std::string name;
  double microseconds, cycles, spread;
  unsigned rounds;
  int offset;
  const min_of_n::Measured* first;
};

std::vector<RowFigures> Rows(const Report& report) {
  std::vector<RowFigures> rows;
  if (report.processes.empty()) return rows;
  // Process 0 fixes which rows appear and in what order. A later process without the row is left
  // out of its medians, whereas RatioOf gives up the ratio.
  for (const min_of_n::Measured& row : report.processes[0].rows) {
    std::vector<double> us, cycles;
    for (const Process& process : report.processes) {
      const min_of_n::Measured* found = Lookup(process, row.name);
      if (found == nullptr) continue;
      us.push_back(found->microseconds);
      cycles.push_back(found->cycles);
    }
    rows.push_back({row.name, Median(us), Median(cycles), Spread(cycles), row.rounds,
                    row.output_offset, &row});
  }
  return rows;
}

// The limit itself passes on both sides. Callers hand over the unrounded ratio, so 1.004 misses a
// limit of at most 1 though it prints as 1.00.
bool Met(const Target& target, double ratio) {
  return target.at_most ? ratio <= target.limit : ratio >= target.limit;
}

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string PerProcess(const Ratio& ratio, const char* format) {
  std::string text;
  for (double value : ratio.per_process) text += (text.empty() ? "" : ", ") + Format(format, value);
  return text;
}

std::string Heading(const Report& report) {
  std::ostringstream text;
  text << "Processor (CPUID): " << report.processor << "\n"
       << "Kernel sets that run: " << report.sets << "; maki_decode uses " << report.best
       << " by default\n"
       << "Min-of-" << report.rounds << " rounds in each of " << report.processes.size()
       << " processes (pinned to core";
  for (size_t i = 0; i < report.processes.size(); ++i) {
    text << (i == 0 ? " " : ", ") << report.processes[i].core;
  }
  text << "); figures are the medians over the processes, ratios of core cycles\n";
  return text.str();
}

}  // namespace

void Print(const Report& report, const std::string& baseline, const std::vector<Target>& targets) {
  std::printf("\n%s\n", Heading(report).c_str());
  std::printf("%-44s %10s %10s %9s %8s %7s %6s %7s %7s\n", "row", "us", "cycles", "x memcpy",
              "spread", "rounds", "align", "global", "heap");
  for (const RowFigures& row : Rows(report)) {
    // The empty counter name selects cycles. If a process lacks the baseline row, the ratio is
    // empty and its median prints as 0.00.
    const Ratio ratio = RatioOf(report, row.name, baseline, "");
    std::printf("%-44s %10.2f %10.0f %9.2f %7.1f%% %7u", row.name.c_str(), row.microseconds,
                row.cycles, ratio.median, 100 * row.spread, row.rounds);
    std::printf(" %6s", row.offset < 0 ? "-" : std::to_string(row.offset).c_str());
    const auto global = row.first->counters.find("global_blocks_per_call");
    const auto heap = row.first->counters.find("heap_blocks_per_call");
    if (global != row.first->counters.end() && heap != row.first->counters.end()) {
      std::printf(" %7.2f %7.2f\n", global->second, heap->second);
    } else {
      std::printf(" %7s %7s\n", "-", "-");
    }
  }
  std::printf("\n%s\n", report.smoke
                            ? "Targets (smoke run: a few rounds, the ratios mean nothing)"
                            : "Targets (median of the processes; spread: largest minus smallest, "
                              "over the median)");
  for (const Target& target : targets) {
    const Ratio ratio = RatioOf(report, target.numerator, target.denominator, target.counter);
    if (ratio.per_process.empty()) {
      std::printf("  %-58s not measured\n", target.what.c_str());
      continue;
    }
    const char* format = target.counter.empty() ? "%.2f" : "%.4f";
    std::printf("  %-58s %8s  (%s %.2f)  %-7s  spread %4.1f%%  (%s)\n", target.what.c_str(),
                Format(format, ratio.median).c_str(), target.at_most ? "at most" : "at least",
                target.limit, report.smoke ? "-" : (Met(target, ratio.median) ? "met" : "NOT MET"),
                100 * ratio.spread, PerProcess(ratio, format).c_str());
  }
}

bool WriteIntoDoc(const std::string& path, const Report& report,
                  const std::vector<Target>& targets) {
  std::ifstream in(path);
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  // Both markers must be there, in order; otherwise the function returns before it opens the file
  // for writing, which leaves it unchanged.
  const size_t begin = text.find(kDocBegin);
  const size_t end = text.find(kDocEnd);
  if (!in || begin == std::string::npos || end == std::string::npos || end < begin) return false;

  std::ostringstream md;
  md << kDocBegin << "\n\n";
  std::istringstream heading(Heading(report));
  // Two blanks at the end of a line are Markdown's line break, without which the heading would
  // flow together.
  for (std::string line; std::getline(heading, line);) md << line << ".  \n";
  md << "\n| row | µs | cycles | × memcpy 128,000 | spread |\n|---|---:|---:|---:|---:|\n";
  for (const RowFigures& row : Rows(report)) {
    const Ratio ratio = RatioOf(report, row.name, "memcpy/128000", "");
    // The chain's cycles equal kChainAdds by construction, so its row would tell the reader
    // nothing.
    if (row.name == min_of_n::kChainRow) continue;
    md << "| " << row.name << " | " << Format("%.2f", row.microseconds) << " | "
       << Format("%.0f", row.cycles) << " | " << Format("%.2f", ratio.median) << " | "
       << Format("%.1f", 100 * row.spread) << " % |\n";
  }
  md << "\n| target | ratio | limit | verdict | spread | the three processes |\n"
        "|---|---:|---:|---|---:|---|\n";
  for (const Target& target : targets) {
    const Ratio ratio = RatioOf(report, target.numerator, target.denominator, target.counter);
    // Print lists such a target as not measured; the document leaves it out.
    if (ratio.per_process.empty()) continue;
    const char* format = target.counter.empty() ? "%.2f" : "%.4f";
    md << "| " << target.what << " | " << Format(format, ratio.median) << " | "
       << (target.at_most ? "<= " : ">= ") << Format("%.2f", target.limit) << " | "
       << (Met(target, ratio.median) ? "met" : "**not met**") << " | "
       << Format("%.1f", 100 * ratio.spread) << " % | " << PerProcess(ratio, format) << " |\n";
  }
  md << "\n";
  // Opening truncates the file, so the new text must be complete by now. The end marker still
  // heads text.substr(end), which lets the next call find and replace the section again.
  std::ofstream out(path);
  out << text.substr(0, begin) << md.str() << text.substr(end);
  return static_cast<bool>(out);
}

}  // namespace result_table
