/*
 * Counts the outcome of each file and shows it on one stream, as a bar redrawn in place or as
 * plain lines. Worker threads report through the public methods, which take the mutex, update the
 * counts and then call the private drawing helpers. Those helpers expect the mutex to be held
 * already and must not lock it themselves, as it is not recursive. Finish comes last, since a
 * later report could draw the bar again below the summary.
 */
#include "converter/batch_report.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "converter/json_text.h"

namespace mki_tool {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(50);

int TerminalWidth(FILE* stream) {
  // A failed query or a reported width of 0 falls back to 80 columns. Asking at each draw lets the
  // bar follow a resized window.
  struct winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// ", 3 kept" when outputs were kept, else nothing: the summary of a run
// without -n or -u stays as it was.
std::string KeptText(const BatchCounts& counts) {
  return counts.kept == 0 ? "" : ", " + std::to_string(counts.kept) + " kept";
}

}  // namespace

BatchReport::BatchReport(FILE* stream, bool terminal, size_t total, bool batch, bool quiet)
    : stream_(stream), terminal_(terminal), total_(total), batch_(batch), quiet_(quiet) {}

void BatchReport::ClearBar() {
  if (bar_shown_) {
    // The bar line has no newline, so returning to column 0 and erasing to the end of the line
    // frees it for other text.
    std::fputs("\r\x1b[K", stream_);
    bar_shown_ = false;
  }
}

// "[#########.........]  37/120  converted 35, failed 1, skipped 1"
void BatchReport::DrawBar(bool force) {
  if (!terminal_ || !batch_ || quiet_) return;
  const auto now = std::chrono::steady_clock::now();
  const size_t done = counts_.converted + counts_.failed + counts_.skipped + counts_.kept;
  // The last state is always drawn; in between, at most every 50 ms.
  if (!force && done < total_ && bar_shown_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  char tail[128];
  std::snprintf(tail, sizeof tail, " %zu/%zu  converted %zu, failed %zu, skipped %zu%s", done,
                total_, counts_.converted, counts_.failed, counts_.skipped, KeptText(counts_).c_str());
  // The line stays short of the last column, where a terminal would wrap it
  // and every redraw would leave a line behind: the bar shrinks first, then
  // goes, then the counts are cut.
  const int room = TerminalWidth(stream_) - 1;
  std::string text = tail;
  // The 2 is for the brackets. With 80 columns, room is 79; a 42-character tail leaves a bar of
  // 35, and 37 of 120 files fill 35 * 37 / 120 = 10 cells.
  const int bar = std::min(40, room - static_cast<int>(text.size()) - 2);
  std::string line = "\r\x1b[K";
  if (bar >= 10) {
    // Needs done <= total_, or the count of dots below would go negative: files must be added to
    // the total before their results arrive.
    const int filled = total_ == 0 ? bar : static_cast<int>(bar * done / total_);
    line += "[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(bar - filled), '.');
    line += "]";
  } else {
    text.erase(0, 1);  // the space after the bar
    if (static_cast<int>(text.size()) > room) text.resize(static_cast<size_t>(std::max(0, room)));
  }
  line += text;
  std::fputs(line.c_str(), stream_);
  std::fflush(stream_);
  bar_shown_ = true;
}

// Erases the bar, prints the line in its place and redraws the bar beneath. The last flush matters
// when DrawBar returns early without flushing.
void BatchReport::Message(const std::string& line) {
  ClearBar();
  std::fputs(Printable(line).c_str(), stream_);
  std::fputc('\n', stream_);
  DrawBar(true);
  std::fflush(stream_);
}

void BatchReport::AddToTotal(size_t files) {
  std::lock_guard<std::mutex> lock(mutex_);
  total_ += files;
}

void BatchReport::Converted(const std::string& input, const std::string& output) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.converted;
  if (batch_ && !quiet_ && !terminal_) {
    Message(input + " -> " + output);
  } else {
    DrawBar(false);
  }
}

void BatchReport::Failed(const std::string& name, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.failed;
  Message("mki: " + name + ": " + message);
}

void BatchReport::Skipped(const std::string& name, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.skipped;
  Message("mki: " + name + ": " + message);
}

void BatchReport::Kept(const std::string&) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_.kept;
  DrawBar(false);
}

void BatchReport::Finish(bool interrupted) {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearBar();
  const size_t done = counts_.converted + counts_.failed + counts_.skipped + counts_.kept;
  if (interrupted) {
    // Printed even when quiet or for a single file. The min keeps the unsigned subtraction from
    // wrapping if done exceeds the total.
    std::fprintf(stream_, "mki: interrupted: %zu converted, %zu failed, %zu skipped%s, %zu not done\n",
                 counts_.converted, counts_.failed, counts_.skipped, KeptText(counts_).c_str(),
                 total_ - std::min(total_, done));
  } else if (batch_ && !quiet_) {
    std::fprintf(stream_, "mki: %zu converted, %zu failed, %zu skipped%s\n", counts_.converted,
                 counts_.failed, counts_.skipped, KeptText(counts_).c_str());
  }
  std::fflush(stream_);
}

BatchCounts BatchReport::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace mki_tool
