// The ordinary heap, for the settings object and decoder scratch. A seam of
// its own so that the stand-in can count blocks and fail allocations.
#pragma once

#include <cstddef>

namespace heap {

// Returns null when no memory can be had.
void* Allocate(size_t bytes);
void Release(void* block);

}  // namespace heap
