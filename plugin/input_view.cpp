#include "plugin/input_view.h"

#include <cstdint>

namespace {

// Others may read the file while a call holds it: the host's own handle
// (the one it gave IsSupported), a second viewer, an indexer, a virus
// scanner, another thread of the host. They may also delete or rename it:
// the mapping keeps its bytes until the call lets go. Writers are not
// shared with: a file someone is writing is not yet a picture to trust, and
// while a call holds it nobody can begin to write it.
constexpr DWORD kShareMode = FILE_SHARE_READ | FILE_SHARE_DELETE;

// Views of a file must start at a multiple of this.
uint64_t AllocationGranularity() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  return system.dwAllocationGranularity != 0 ? system.dwAllocationGranularity : 65536;
}

}  // namespace

const uint8_t* InputView::Open(LPCSTR file_name, uint64_t offset, size_t reach) {
  return MapWindow(CreateFileA(file_name, GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING, 0,
                               nullptr),
                   offset, reach);
}

const uint8_t* InputView::OpenW(LPCWSTR file_name, uint64_t offset, size_t reach) {
  return MapWindow(CreateFileW(file_name, GENERIC_READ, kShareMode, nullptr, OPEN_EXISTING, 0,
                               nullptr),
                   offset, reach);
}

// Only the window is mapped, never the whole file, so that a picture deep
// inside an archive or a disk image many times the size of a 32-bit address
// space opens as readily as a small file. Sizes and offsets are 64-bit.
const uint8_t* InputView::MapWindow(HANDLE file, uint64_t offset, size_t reach) {
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  file_handle = file;

  DWORD size_high = 0;
  const DWORD size_low = GetFileSize(file_handle, &size_high);
  const uint64_t file_bytes = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (offset >= file_bytes) return nullptr;
  const uint64_t end = file_bytes - offset > reach ? offset + reach : file_bytes;
  const uint64_t start = offset - offset % AllocationGranularity();

  // The mapping object ends where the window does; a read-only mapping may
  // not reach past the end of the file, and this one never does.
  mapping_handle = CreateFileMappingA(file_handle, nullptr, PAGE_READONLY,
                                      static_cast<DWORD>(end >> 32), static_cast<DWORD>(end),
                                      nullptr);
  if (mapping_handle == nullptr) return nullptr;
  view = static_cast<const uint8_t*>(MapViewOfFile(mapping_handle, FILE_MAP_READ,
                                                   static_cast<DWORD>(start >> 32),
                                                   static_cast<DWORD>(start),
                                                   static_cast<SIZE_T>(end - start)));
  if (view == nullptr) return nullptr;
  bytes = view + (offset - start);
  length = static_cast<size_t>(end - offset);
  return bytes;
}

void InputView::Close() {
  if (view != nullptr) {
    UnmapViewOfFile(view);
    view = nullptr;
  }
  bytes = nullptr;
  if (mapping_handle != nullptr) {
    CloseHandle(mapping_handle);
    mapping_handle = nullptr;
  }
  if (file_handle != nullptr) {
    CloseHandle(file_handle);
    file_handle = nullptr;
  }
}
