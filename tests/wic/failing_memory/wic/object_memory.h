// Stands in for the decoder's wic/object_memory.h in the out-of-memory
// test: the include path puts this folder first, so the decoder's sources
// compiled into that test allocate through here. A countdown makes one
// chosen allocation fail; every block is counted, so the test can see that
// a failed read gave back all it took.
#pragma once

#include <windows.h>

#include <cstddef>

namespace mki_wic {

struct TestMemory {
  static inline int allocations_before_failure = -1;  // -1: never fail
  static inline int live_blocks = 0;
};

inline void* AllocateObjectMemory(size_t size) {
  if (TestMemory::allocations_before_failure == 0) return nullptr;
  if (TestMemory::allocations_before_failure > 0) --TestMemory::allocations_before_failure;
  void* memory = HeapAlloc(GetProcessHeap(), 0, size);
  if (memory != nullptr) ++TestMemory::live_blocks;
  return memory;
}

inline void FreeObjectMemory(void* memory) {
  if (memory == nullptr) return;
  --TestMemory::live_blocks;
  HeapFree(GetProcessHeap(), 0, memory);
}

}  // namespace mki_wic
