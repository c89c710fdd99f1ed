/*
 * Opens a regular file and reads from it in order. The constructor stores the descriptor only
 * after its checks pass, so ok() and the destructor need nothing but fd_. ReadUpTo is for an
 * object that is ok(), and each call goes on where the last one stopped.
 */
#include "converter/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "converter/error_reason.h"

namespace mki_tool {

std::string ReadFailure(int error) { return "cannot be read: " + ErrorReason(error); }

InputFile::InputFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO or a device never waits; it is refused below.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error_ = ReadFailure(errno);
    return;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error_ = ReadFailure(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error_ = "is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    error_ = "cannot be read: not a regular file";
  }
  // The destructor knows only fd_, which is still -1, so a refused descriptor has to be closed
  // here.
  if (!error_.empty()) {
    close(fd);
    return;
  }
  fd_ = fd;
  size_ = static_cast<uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  if (fd_ >= 0) close(fd_);
}

bool InputFile::ReadUpTo(size_t limit, std::vector<uint8_t>* bytes) {
  bytes->resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(fd_, bytes->data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = ReadFailure(errno);
      bytes->clear();
      return false;
    }
    // Zero means the end of the file; a short read only goes round again.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes->resize(got);
  return true;
}

}  // namespace mki_tool
