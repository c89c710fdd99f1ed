/*
 * Writes raw bytes straight to the descriptor and flushes stdio's separate buffer, so text printed
 * earlier must be flushed before raw bytes follow it.
 */
#include "tools/mki/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/mki/error_reason.h"

namespace mki_tool {

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::string WriteToStandardOutput(const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "cannot write to standard output: " + ErrorReason(errno);
    // write may take only part of the bytes; the next turn continues after them.
    done += static_cast<size_t>(n);
  }
  return "";
}

bool FlushStandardOutput() {
  static bool reported = false;
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // stdio's error flag can remain from an earlier failed write while this flush succeeds and
  // leaves errno 0, so EIO is the fallback.
  const int error = errno != 0 ? errno : EIO;
  if (flushed && !std::ferror(stdout)) return true;
  if (!reported) {
    std::fprintf(stderr, "mki: cannot write to standard output: %s\n", std::strerror(error));
    reported = true;
  }
  return false;
}

}  // namespace mki_tool
