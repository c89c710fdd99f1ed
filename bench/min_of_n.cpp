/*
 * Times a list of operations and turns clock ticks into microseconds and core cycles. Run keeps
 * parallel arrays in which the add chain has index 0 and operation k has index k + 1; a first pass
 * estimates each cost and decides how often to time it, shuffled rounds keep the lowest tick
 * count, and a last pass converts. Both Clock classes offer the same interface, so Run has one
 * body for both platforms. Run does not pin the thread, so PinToCurrentCore belongs before it.
 */
#include "bench/min_of_n.h"

#if defined(_WIN32)
#include <windows.h>
#include <x86intrin.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace min_of_n {
namespace {

#if defined(_WIN32)
// The performance counter ticks every 100 ns under Wine (and often under
// Windows), a few per cent of a memcpy row; the time-stamp counter runs at
// a fixed rate too, and that rate comes from the performance counter over
// the whole run.
class Clock {
 public:
  using Ticks = uint64_t;
  static Ticks Now() {
    __asm__ volatile("lfence" ::: "memory");  // read after what came before
    return __rdtsc();
  }
  void Start() {
    QueryPerformanceCounter(&counter_);
    ticks_ = Now();
  }
  // Seconds per tick since Start.
  double Stop() const {
    LARGE_INTEGER counter, frequency;
    // Start reads the counter before the ticks and Stop after them, so the seconds span slightly
    // more than the ticks; a longer run makes the excess matter less.
    const Ticks ticks = Now();
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    const double seconds = static_cast<double>(counter.QuadPart - counter_.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    return seconds / static_cast<double>(ticks - ticks_);
  }

 private:
  LARGE_INTEGER counter_ = {};
  Ticks ticks_ = 0;
};
#else
class Clock {
 public:
  using Ticks = uint64_t;
  static Ticks Now() {
    return static_cast<Ticks>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count());
  }
  void Start() {}
  double Stop() const { return 1e-9; }
};
#endif

// Each add waits for the one before it: the empty asm makes the compiler
// keep every add and keep them in order, and no core runs a dependent
// integer add in less than a cycle, nor (at its clock) in more.
__attribute__((noinline)) uint64_t AddChain(uint64_t value) {
  // 2,000 passes of ten adds make the 20,000 that Run divides by, so kChainAdds must stay a
  // multiple of ten.
  for (unsigned i = 0; i < kChainAdds / 10; ++i) {
#define MKI_ONE_ADD                   \
  value += 1;                         \
  __asm__ volatile("" : "+r"(value));
    MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD
    MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD MKI_ONE_ADD
#undef MKI_ONE_ADD
  }
  return value;
}

}  // namespace

std::vector<Measured> Run(const std::vector<Operation>& operations, const Options& options) {
  // The chain is one more operation, shuffled in with the rest.
  uint64_t chain_value = 0;
  std::vector<const std::function<void()>*> runs;
  const std::function<void()> chain = [&chain_value] { chain_value = AddChain(chain_value); };
  runs.push_back(&chain);
  // The chain has no hooks: one empty function at the front of each keeps the indexes in step with
  // runs.
  std::vector<std::function<void()>> befores(1), afters(1);
  for (const Operation& operation : operations) {
    runs.push_back(&operation.run);
    befores.push_back(operation.before);
    afters.push_back(operation.after);
  }

  Clock clock;
  clock.Start();
  // How often each is timed: a first estimate from two calls.
  std::vector<Clock::Ticks> once(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    if (befores[i]) befores[i]();
    (*runs[i])();
    const Clock::Ticks start = Clock::Now();
    (*runs[i])();
    once[i] = Clock::Now() - start;
    if (afters[i]) afters[i]();
  }
  const double estimated_seconds_per_tick = clock.Stop();
  std::vector<unsigned> every(runs.size(), 1);
  for (size_t i = 0; i < runs.size(); ++i) {
    // Each timed round costs two calls, warm-up included. At 10 ms a call, 2,000 rounds would take
    // 40 s; against 1.5 s that gives ceil(26.7) = 27, so the row is timed in rounds 0, 27, ...
    // 1998, 75 in all.
    const double all =
        2 * static_cast<double>(once[i]) * estimated_seconds_per_tick * options.rounds;
    if (all > options.seconds_per_operation) {
      every[i] = static_cast<unsigned>(std::ceil(all / options.seconds_per_operation));
    }
  }

  // Round 0 is a multiple of every interval, so each row is timed at least once and replaces this
  // start value, as long as options.rounds is not 0.
  std::vector<Clock::Ticks> fastest(runs.size(), std::numeric_limits<Clock::Ticks>::max());
  std::vector<unsigned> timed(runs.size(), 0);
  std::vector<size_t> order(runs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(options.seed);
  for (unsigned round = 0; round < options.rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i : order) {
      if (round % every[i] != 0) continue;
      if (befores[i]) befores[i]();
      (*runs[i])();
      // Emits no instruction, but stops the compiler from moving memory accesses across the clock
      // reads.
      __asm__ volatile("" ::: "memory");
      const Clock::Ticks start = Clock::Now();
      (*runs[i])();
      __asm__ volatile("" ::: "memory");
      const Clock::Ticks end = Clock::Now();
      if (afters[i]) afters[i]();
      fastest[i] = std::min(fastest[i], end - start);
      ++timed[i];
    }
  }

  const double seconds_per_tick = clock.Stop();
  // If the chain's best is 5,000 ns, this is 20,000 / 5,000 = 4 cycles per tick, and a row of
  // 2,500 ns reads 10,000 cycles.
  const double cycles_per_tick = kChainAdds / static_cast<double>(fastest[0]);
  std::vector<Measured> measured;
  for (size_t i = 0; i < runs.size(); ++i) {
    Measured m;
    if (i == 0) {
      m.name = kChainRow;
    } else {
      const Operation& operation = operations[i - 1];
      m.name = operation.name;
      m.counters = operation.counters;
      if (operation.output != nullptr) {
        m.output_offset = static_cast<int>(reinterpret_cast<uintptr_t>(operation.output) % 64);
      }
    }
    m.microseconds = static_cast<double>(fastest[i]) * seconds_per_tick * 1e6;
    m.cycles = static_cast<double>(fastest[i]) * cycles_per_tick;
    m.rounds = timed[i];
    measured.push_back(m);
  }
  return measured;
}

#if defined(_WIN32)
int PinToCurrentCore() {
  const DWORD cpu = GetCurrentProcessorNumber();
  // The mask has one bit per processor, 32 or 64 by the build, and cannot express a higher number.
  if (cpu >= 8 * sizeof(DWORD_PTR)) return -1;
  return SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu) != 0
             ? static_cast<int>(cpu)
             : -1;
}
#else
int PinToCurrentCore() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}
#endif

Processor DescribeProcessor() {
  Processor p;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
  // A leaf the processor lacks makes __get_cpuid return 0, and the fields keep their defaults. The
  // vendor's letters come in the order EBX, EDX, ECX; the thirteenth byte stays 0 and ends the
  // string.
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
    char vendor[13] = {};
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    p.vendor = vendor;
  }
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    const unsigned base_family = (eax >> 8) & 0xF, base_model = (eax >> 4) & 0xF;
    p.stepping = eax & 0xF;
    // The extended family counts only when the base is 15: 15 + 10 gives 25. The extended model
    // becomes the high digit: 6 and 1 give 0x61, or 97.
    p.family = base_family == 0xF ? base_family + ((eax >> 20) & 0xFF) : base_family;
    p.model = base_family == 0x6 || base_family == 0xF ? (((eax >> 16) & 0xF) << 4) | base_model
                                                       : base_model;
  }
  // EAX returns the highest extended leaf; the brand takes the three up to 0x80000004, 16 bytes
  // each, and the 49th byte ends it.
  if (__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) && eax >= 0x80000004) {
    char brand[49] = {};
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      unsigned regs[4];
      __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
      std::memcpy(brand + 16 * leaf, regs, 16);
    }
    std::string name = brand;
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    p.brand = first == std::string::npos ? "" : name.substr(first, last - first + 1);
  }
#endif
  return p;
}

}  // namespace min_of_n
