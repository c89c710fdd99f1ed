/*
 * Loops over write until the whole buffer is out, since one call may take only part of it.
 */
#include "converter/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace mki_tool {

bool WriteAll(int fd, const std::vector<uint8_t>& bytes, int* error) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // Nothing was written, so `done` stays.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace mki_tool
