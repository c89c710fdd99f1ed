// Writing a whole buffer to a file descriptor.
#pragma once

#include <cstdint>
#include <vector>

namespace mki_tool {

// Writes all of `bytes` to `fd`, again after a signal cut a write short.
// False with the errno value in `error` when a write fails.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes, int* error);

}  // namespace mki_tool
