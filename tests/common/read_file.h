// A whole file's bytes, with the C library alone: for tests that run under
// Wine as well as natively (tests/common/temp_files.h is POSIX).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_files {

// Empty when the file cannot be read.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

}  // namespace test_files
