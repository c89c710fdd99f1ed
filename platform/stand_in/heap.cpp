// The module's heap seam off Windows: malloc and free, with a count of live
// blocks, a fault hook, and a set of live pointers so that releasing
// something never allocated, or twice, is counted instead of corrupting the
// C heap.
#include "platform/heap.h"

#include <cstdlib>
#include <unordered_set>

#include "platform/stand_in/hooks.h"
#include "platform/stand_in/shared_state.h"

namespace {

std::unordered_set<void*>& LiveBlocks() {
  static auto* const blocks = new std::unordered_set<void*>;
  return *blocks;
}

}  // namespace

namespace heap {

// A request for 0 bytes still gets a block of its own, so that it can be
// told apart from a failure and released like any other.
void* Allocate(size_t bytes) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  stand_in::detail::Tallies& tallies = stand_in::detail::CurrentTallies();
  ++tallies.heap_allocations;
  if (tallies.heap_fault.Fires()) return nullptr;
  void* block = std::malloc(bytes > 0 ? bytes : 1);
  if (block != nullptr) LiveBlocks().insert(block);
  return block;
}

void Release(void* block) {
  if (block == nullptr) return;
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  if (LiveBlocks().erase(block) == 0) {
    ++stand_in::detail::CurrentTallies().bad_releases;
    return;
  }
  std::free(block);
}

}  // namespace heap

namespace stand_in::detail {

void AddHeapCounts(Counters& counters) {
  counters.live_heap_blocks = static_cast<long>(LiveBlocks().size());
}

}  // namespace stand_in::detail
