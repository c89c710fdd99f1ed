// A file opened without sharing and mapped read-only for one entry call.
// Close releases each held thing exactly once, and runs again at the end of
// the view's life, so every path lets go of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32.h"

struct InputView {
  HANDLE file_handle;
  HANDLE mapping_handle;
  const uint8_t* view;
  int32_t kind;
  uint32_t size;    // bytes asked for from the start of the file; 0: all
  size_t length;    // bytes mapped: size, or the whole file when shorter

  // Maps the first `size` bytes of the file (all of it for 0, and all of a
  // file shorter than `size`). Null when the file cannot be opened or mapped,
  // an empty file included.
  const uint8_t* Open(LPCSTR file_name, int32_t kind, uint32_t size);
  // The same for a UTF-16 file name.
  const uint8_t* OpenW(LPCWSTR file_name, int32_t kind, uint32_t size);
  void Close();

  ~InputView() { Close(); }

 private:
  const uint8_t* MapOpenedFile(HANDLE file);
};
