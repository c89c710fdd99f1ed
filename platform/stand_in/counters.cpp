// The test hooks over the state the other parts keep, and the state they
// share.
#include <cstdint>

#include "platform/stand_in/hooks.h"
#include "platform/stand_in/shared_state.h"

namespace stand_in {
namespace detail {

// Created on first use and never destroyed, so that static objects of other
// translation units may allocate and release in their constructors and
// destructors.
std::mutex& Mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

Tallies& CurrentTallies() {
  static Tallies* const tallies = new Tallies;
  return *tallies;
}

HANDLE NewHandle() {
  // On 64-bit hosts the tag makes every handle a non-canonical address, which
  // no dereference survives.
  constexpr uint64_t kTag = sizeof(void*) == 8 ? 0x5A00000000000000u : 0;
  static uint64_t serial = 0;
  ++serial;
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(kTag | (serial << 4)));
}

}  // namespace detail

Counters ReadCounters() {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  Counters counters{};
  detail::AddGlobalMemoryCounts(counters);
  detail::AddHeapCounts(counters);
  detail::AddFileCounts(counters);
  const detail::Tallies& tallies = detail::CurrentTallies();
  counters.bad_releases = tallies.bad_releases;
  counters.global_allocations = tallies.global_allocations;
  counters.heap_allocations = tallies.heap_allocations;
  return counters;
}

void ResetCounters() {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  detail::CurrentTallies() = detail::Tallies{};
}

void FailNthGlobalAlloc(int nth) {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  detail::CurrentTallies().global_alloc_fault.Arm(nth);
}

void FailNthGlobalLock(int nth) {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  detail::CurrentTallies().global_lock_fault.Arm(nth);
}

void FailNthHeapAllocation(int nth) {
  std::lock_guard<std::mutex> lock(detail::Mutex());
  detail::CurrentTallies().heap_fault.Arm(nth);
}

}  // namespace stand_in
