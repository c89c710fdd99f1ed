// A file of the test's own in Windows' temporary folder, deleted at the end:
// the host tests', the soak's and the large-file tests' one helper.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_files {

class TempFile {
 public:
  // `content` as the whole file.
  explicit TempFile(const std::vector<uint8_t>& content) : TempFile(content.size(), {0}, content) {}

  // A file of `size` bytes, sparse where the file system can, with
  // `content` written at each of `offsets`.
  TempFile(uint64_t size, const std::vector<uint64_t>& offsets,
           const std::vector<uint8_t>& content) {
    char folder[MAX_PATH];
    char name[MAX_PATH];
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH || GetTempFileNameA(folder, "mki", 0, name) == 0) {
      error_ = GetLastError();
      return;
    }
    path_ = name;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error_ = GetLastError();
      return;
    }
    if (size > content.size()) {
      // Where the file system has no sparse files (Wine's are sparse
      // anyway) this fails and the file simply takes its room.
      DWORD returned = 0;
      DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    }
    ok_ = MoveTo(file, size) && SetEndOfFile(file);
    for (uint64_t offset : offsets) {
      DWORD written = 0;
      ok_ = ok_ && MoveTo(file, offset) &&
            (content.empty() ||
             WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr)) &&
            written == content.size();
    }
    if (!ok_) error_ = GetLastError();
    CloseHandle(file);
  }

  ~TempFile() {
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const char* path() const { return path_.c_str(); }
  // True when the file holds what was asked; else error() is why not.
  bool ok() const { return ok_; }
  DWORD error() const { return error_; }

 private:
  static bool MoveTo(HANDLE file, uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(offset);
    return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) != 0;
  }

  std::string path_;
  bool ok_ = false;
  DWORD error_ = 0;
};

}  // namespace test_files
