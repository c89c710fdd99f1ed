// Input files, opened once and read with ordinary reads. Nothing is mapped,
// so a file that another program truncates or rewrites meanwhile gives that
// one file an error (or a picture of its bytes at the time), never a signal.
// A name is opened without blocking and then checked for what was opened: a
// FIFO or device put in a file's place is refused, not waited on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mki_tool {

class InputFile {
 public:
  // Opens `path` for reading; error() says why not ("is a directory",
  // "cannot be read: Permission denied", ...).
  explicit InputFile(const std::string& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  int fd() const { return fd_; }
  // The file's length when it was opened.
  uint64_t size() const { return size_; }

  // Up to `limit` bytes from where the file stands (its start, at first);
  // fewer only at its end. False, with error() set, when a read fails.
  bool ReadUpTo(size_t limit, std::vector<uint8_t>* bytes);

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
  std::string error_;
};

// "cannot be read: " and the system's reason for `error` (ErrorReason).
std::string ReadFailure(int error);

}  // namespace mki_tool
