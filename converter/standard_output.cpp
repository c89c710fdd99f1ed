/*
 * Writes to standard output by two routes: whole files go straight to the descriptor through
 * WriteAll, while text buffered in stdout is pushed out and checked by the flush.
 */
#include "converter/standard_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "converter/error_reason.h"
#include "converter/write_all.h"

namespace mki_tool {

bool RefuseTerminalOutput() {
  if (isatty(STDOUT_FILENO) == 0) return false;
  std::fputs("mki: standard output is a terminal; redirect it to a file or a pipe for -o -\n",
             stderr);
  return true;
}

std::string WriteToStandardOutput(const std::vector<uint8_t>& bytes) {
  int error = 0;
  if (WriteAll(STDOUT_FILENO, bytes, &error)) return "";
  return "cannot write to standard output: " + ErrorReason(error);
}

bool FlushStandardOutput() {
  static bool reported = false;
  // Cleared so that a stale errno is not reported; if it is still 0 after a failure, EIO stands
  // in.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno != 0 ? errno : EIO;
  // The stream's error flag also catches an earlier failed write.
  if (flushed && !std::ferror(stdout)) return true;
  if (!reported) {
    std::fprintf(stderr, "mki: cannot write to standard output: %s\n", std::strerror(error));
    reported = true;
  }
  return false;
}

}  // namespace mki_tool
