#include "bench/min_of_n.h"

#include <sched.h>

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

using Clock = std::chrono::steady_clock;

// Each add waits for the one before it: the empty asm makes the compiler
// keep every add and keep them in order, and no core runs a dependent
// integer add in less than a cycle, nor (at its clock) in more.
__attribute__((noinline)) uint64_t AddChain(uint64_t value) {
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

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::vector<Measured> Run(const std::vector<Operation>& operations, const Options& options) {
  // The chain is one more operation, shuffled in with the rest.
  uint64_t chain_value = 0;
  std::vector<const std::function<void()>*> runs;
  const std::function<void()> chain = [&chain_value] { chain_value = AddChain(chain_value); };
  runs.push_back(&chain);
  for (const Operation& operation : operations) runs.push_back(&operation.run);

  // How often each is timed: a first estimate from two calls.
  std::vector<unsigned> every(runs.size(), 1);
  for (size_t i = 0; i < runs.size(); ++i) {
    (*runs[i])();
    const Clock::time_point start = Clock::now();
    (*runs[i])();
    const double once = Seconds(Clock::now() - start);
    const double all = 2 * once * options.rounds;
    if (all > options.seconds_per_operation) {
      every[i] = static_cast<unsigned>(std::ceil(all / options.seconds_per_operation));
    }
  }

  std::vector<double> fastest(runs.size(), std::numeric_limits<double>::infinity());
  std::vector<unsigned> timed(runs.size(), 0);
  std::vector<size_t> order(runs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(options.seed);
  for (unsigned round = 0; round < options.rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i : order) {
      if (round % every[i] != 0) continue;
      (*runs[i])();
      __asm__ volatile("" ::: "memory");
      const Clock::time_point start = Clock::now();
      (*runs[i])();
      __asm__ volatile("" ::: "memory");
      const double seconds = Seconds(Clock::now() - start);
      fastest[i] = std::min(fastest[i], seconds);
      ++timed[i];
    }
  }

  const double cycles_per_second = kChainAdds / fastest[0];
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
    m.microseconds = fastest[i] * 1e6;
    m.cycles = fastest[i] * cycles_per_second;
    m.rounds = timed[i];
    measured.push_back(m);
  }
  return measured;
}

int PinToCurrentCore() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return -1;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0 ? cpu : -1;
}

Processor DescribeProcessor() {
  Processor p;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax, ebx, ecx, edx;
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
    p.family = base_family == 0xF ? base_family + ((eax >> 20) & 0xFF) : base_family;
    p.model = base_family == 0x6 || base_family == 0xF ? (((eax >> 16) & 0xF) << 4) | base_model
                                                       : base_model;
  }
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
