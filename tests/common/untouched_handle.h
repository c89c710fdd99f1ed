// A handle value no call ever returns: put in the host's handle variables
// before a call, it shows whether the call wrote them at all.
#pragma once

#include <cstdint>

namespace untouched_handle {

constexpr uintptr_t kValue = 0x5EB7;

template <typename Handle>
Handle Value() {
  return reinterpret_cast<Handle>(kValue);
}

}  // namespace untouched_handle
