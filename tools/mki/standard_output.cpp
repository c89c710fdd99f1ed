#include "tools/mki/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mki_tool {

bool FlushStandardOutput() {
  static bool reported = false;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno != 0 ? errno : EIO;
  if (flushed && !std::ferror(stdout)) return true;
  if (!reported) {
    std::fprintf(stderr, "mki: cannot write to standard output: %s\n", std::strerror(error));
    reported = true;
  }
  return false;
}

}  // namespace mki_tool
