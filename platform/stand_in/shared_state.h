// What the parts of the stand-in share: one mutex over all of its state, the
// tallies and faults the test hooks report and arm, and the source of handle
// values. Private to the stand-in's own sources.
#pragma once

#include <mutex>

#include "platform/stand_in/hooks.h"

namespace stand_in::detail {

// A one-shot fault: armed with n, the nth Fires() from then on is true.
class Fault {
 public:
  void Arm(int nth) { remaining_ = nth > 0 ? nth : 0; }
  bool Fires() { return remaining_ > 0 && --remaining_ == 0; }

 private:
  int remaining_ = 0;
};

struct Tallies {
  long bad_releases = 0;
  long global_allocations = 0;
  long heap_allocations = 0;
  Fault global_alloc_fault;
  Fault global_lock_fault;
  Fault heap_fault;
};

// Every function of the stand-in takes this mutex for its whole body; the
// ones below expect it to be held already.
std::mutex& Mutex();

Tallies& CurrentTallies();

// A fresh handle value, never handed out before. Handles are tokens rather
// than addresses of anything: a stale handle never becomes live again, and
// code that dereferences a handle as if it were data faults at once.
HANDLE NewHandle();

// Each part fills in the live counts of the objects it keeps.
void AddGlobalMemoryCounts(Counters& counters);
void AddHeapCounts(Counters& counters);
void AddFileCounts(Counters& counters);

}  // namespace stand_in::detail
