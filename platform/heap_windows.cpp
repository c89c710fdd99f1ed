// The ordinary heap on Windows: the C runtime's, which the module shares
// with the statically linked C++ runtime. Exhaustion shows as a null result.
#include "platform/heap.h"

#include <cstdlib>

namespace heap {

void* Allocate(size_t bytes) { return std::malloc(bytes); }

void Release(void* block) { std::free(block); }

}  // namespace heap
