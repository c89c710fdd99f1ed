#include "plugin/input_view.h"

#include <cstdint>

// No sharing: while a call holds the file nobody can change it under the
// mapping, and a file someone else holds is not opened at all.
const uint8_t* InputView::Open(LPCSTR file_name, int32_t kind_, uint32_t size_) {
  kind = kind_;
  size = size_;
  if (kind != 0) return nullptr;
  return MapOpenedFile(
      CreateFileA(file_name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

const uint8_t* InputView::OpenW(LPCWSTR file_name, int32_t kind_, uint32_t size_) {
  kind = kind_;
  size = size_;
  if (kind != 0) return nullptr;
  return MapOpenedFile(
      CreateFileW(file_name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
}

// A read-only mapping cannot be longer than the file, so a file shorter than
// the bytes asked for is mapped whole. An empty file maps to nothing.
const uint8_t* InputView::MapOpenedFile(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  file_handle = file;

  DWORD size_high = 0;
  const DWORD size_low = GetFileSize(file_handle, &size_high);
  const uint64_t file_bytes = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (file_bytes == 0 || file_bytes > SIZE_MAX) return nullptr;
  const bool whole = size == 0 || file_bytes <= size;
  length = whole ? static_cast<size_t>(file_bytes) : size;

  mapping_handle = CreateFileMappingA(file_handle, nullptr, PAGE_READONLY, 0,
                                      whole ? 0 : size, nullptr);
  if (mapping_handle == nullptr) return nullptr;
  view = static_cast<const uint8_t*>(
      MapViewOfFile(mapping_handle, FILE_MAP_READ, 0, 0, whole ? 0 : size));
  return view;
}

void InputView::Close() {
  if (view != nullptr) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  if (mapping_handle != nullptr) {
    CloseHandle(mapping_handle);
    mapping_handle = nullptr;
  }
  if (file_handle != nullptr) {
    CloseHandle(file_handle);
    file_handle = nullptr;
  }
}
