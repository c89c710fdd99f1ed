// Times pieces of work under Windows (or Wine) with the performance
// counter. Each piece's iterations are found once, so that one repetition
// lasts about the time asked for; then every piece runs one repetition per
// round, round after round, so that a change in the machine's load touches
// all of them alike. Each keeps the median of its repetitions' times per
// iteration. Windows builds of the benchmarks only.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace windows_timing {

inline double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The loop is instantiated for each piece, so it holds only the piece.
template <typename Work>
double SecondsFor(Work& work, int64_t iterations) {
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  for (int64_t i = 0; i < iterations; ++i) work();
  QueryPerformanceCounter(&to);
  return Seconds(from, to);
}

struct Piece {
  std::string name;
  std::function<double(int64_t)> run;  // seconds for that many iterations
  int64_t iterations = 0;               // per repetition
  std::vector<double> microseconds;     // per iteration, one per repetition

  double Median() const {
    std::vector<double> sorted = microseconds;
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[sorted.size() / 2];
  }
};

class Timer {
 public:
  // `fixed_iterations` > 0: that many per repetition, no search (a smoke run).
  Timer(int rounds, double repetition_seconds, int64_t fixed_iterations)
      : rounds_(rounds), repetition_seconds_(repetition_seconds),
        fixed_iterations_(fixed_iterations) {}

  template <typename Work>
  void Add(const std::string& name, Work work) {
    Add(name, work, [] {}, [] {});
  }

  // `before` and `after` run around each repetition, untimed: for work that
  // holds something the other pieces must not find held (an open file).
  template <typename Work, typename Before, typename After>
  void Add(const std::string& name, Work work, Before before, After after) {
    pieces_.push_back({name,
                       [work, before, after](int64_t n) mutable {
                         before();
                         const double seconds = SecondsFor(work, n);
                         after();
                         return seconds;
                       },
                       0,
                       {}});
  }

  void Run() {
    for (Piece& piece : pieces_) piece.iterations = Iterations(piece);
    for (int round = 0; round < rounds_; ++round) {
      for (Piece& piece : pieces_) {
        piece.microseconds.push_back(piece.run(piece.iterations) * 1e6 /
                                     static_cast<double>(piece.iterations));
      }
    }
  }

  const std::vector<Piece>& pieces() const { return pieces_; }
  int rounds() const { return rounds_; }

 private:
  int64_t Iterations(Piece& piece) const {
    if (fixed_iterations_ > 0) return fixed_iterations_;
    piece.run(1);  // warm: caches, pages, lazy binding
    for (int64_t n = 1;; n *= 10) {
      const double seconds = piece.run(n);
      if (seconds >= repetition_seconds_ / 10 || n >= (int64_t{1} << 30)) {
        return std::max<int64_t>(
            1, static_cast<int64_t>(n * repetition_seconds_ / std::max(seconds, 1e-9)));
      }
    }
  }

  int rounds_;
  double repetition_seconds_;
  int64_t fixed_iterations_;
  std::vector<Piece> pieces_;
};

}  // namespace windows_timing
