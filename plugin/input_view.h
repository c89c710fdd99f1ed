// A window of a file, mapped read-only for one entry call: the bytes from a
// picture's offset up to as far as a picture can reach, or the end of the
// file. Close releases each held thing exactly once, and runs again at the
// end of the view's life, so every path lets go of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct InputView {
  HANDLE file_handle;
  HANDLE mapping_handle;
  const uint8_t* view;   // the mapped view, from a granularity boundary
  const uint8_t* bytes;  // the byte at the offset asked for, inside the view
  size_t length;         // bytes from there on that are mapped

  // Maps the file's bytes from `offset` on, `reach` of them or up to the end
  // of the file when that comes first, and returns the first of them. Null
  // when the file cannot be opened or mapped, and when no byte lies at
  // `offset` (an empty file included).
  const uint8_t* Open(LPCSTR file_name, uint64_t offset, size_t reach);
  // The same for a UTF-16 file name.
  const uint8_t* OpenW(LPCWSTR file_name, uint64_t offset, size_t reach);
  void Close();

  ~InputView() { Close(); }

 private:
  const uint8_t* MapWindow(HANDLE file, uint64_t offset, size_t reach);
};
