// Test hooks of the Windows stand-in: make the Nth allocation or lock fail,
// and count what is alive so tests catch leaks and double releases.
#pragma once

#include "platform/win32.h"

namespace stand_in {

struct Counters {
  long live_global_blocks;  // GlobalAlloc'd and not yet freed
  long locked_global_blocks;  // live blocks whose lock count is above 0
  long live_heap_blocks;    // heap::Allocate'd and not yet released
  long live_handles;        // open files and mapping objects
  long live_views;          // mapped views
  long bad_releases;        // frees, closes or unmaps of something not alive
  long global_allocations;  // GlobalAlloc calls since the last reset
  long heap_allocations;    // heap::Allocate calls since the last reset
};

Counters ReadCounters();

// Resets the allocation tallies, bad_releases and every armed fault. Live
// counts stay: they describe real objects.
void ResetCounters();

// Arms a one-shot fault: the nth call from now (1 is the very next) fails.
// 0 disarms.
void FailNthGlobalAlloc(int nth);
void FailNthGlobalLock(int nth);
void FailNthHeapAllocation(int nth);

// Lock count of a live block, -1 for a handle that is not a live block.
int GlobalLockCount(HGLOBAL block);

// Whether freed global blocks are overwritten first (on unless turned off).
// Windows does not do it; the benchmarks turn it off so that they time what
// a host pays, and every test keeps it on to catch reads after the free.
void PoisonFreedBlocks(bool on);

}  // namespace stand_in
