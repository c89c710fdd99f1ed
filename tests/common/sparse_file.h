// Large files that take no disk: a sparse file in the scratch folder with
// a few runs of bytes far apart, for reading pictures deep inside a disk
// image or an archive bigger than 4 GiB.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/temp_files.h"

namespace test_files {

// `file_bytes` bytes, zero but for `bytes` at each of `offsets`; its path,
// or "" when it could not be made.
inline std::string WriteSparseFile(const std::string& name, uint64_t file_bytes,
                                   const std::vector<uint8_t>& bytes,
                                   const std::vector<uint64_t>& offsets) {
  const std::string path = (ScratchDir() / name).string();
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return "";
  bool written = ftruncate(fd, off_t(file_bytes)) == 0;
  for (uint64_t offset : offsets) {
    written = written &&
              pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
  }
  return close(fd) == 0 && written ? path : "";
}

}  // namespace test_files
