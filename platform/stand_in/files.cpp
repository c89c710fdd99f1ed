// Files, read-only mappings and views over POSIX descriptors and mmap, and
// _lread over a host's descriptor.
//
// Share modes are kept process-wide, as Windows keeps them: a file opens
// only when its access suits the share mode of every handle already open on
// it, and its own share mode suits their access. Files are told apart by
// device and inode, so another name for the same file is no way around the
// rule. Views start at multiples of the allocation granularity, as on
// Windows.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/stand_in/hooks.h"
#include "platform/stand_in/shared_state.h"
#include "platform/win32.h"

namespace {

struct OpenFile {
  int fd;
  dev_t device;
  ino_t inode;
  DWORD access;
  DWORD share_mode;
};

constexpr DWORD kAllocationGranularity = 65536;

struct Mapping {
  int fd;  // a duplicate of the file's, so the mapping outlives the file handle
  uint64_t bytes;
};

struct Objects {
  std::unordered_map<HANDLE, OpenFile> files;
  std::unordered_map<HANDLE, Mapping> mappings;
  std::unordered_map<const void*, size_t> views;  // base address -> length
};

Objects& Live() {
  static auto* const objects = new Objects;
  return *objects;
}

const OpenFile* FindFile(HANDLE handle) {
  const auto found = Live().files.find(handle);
  return found == Live().files.end() ? nullptr : &found->second;
}

// Windows' rule for two handles on one file: each one's access must be
// among what the other shares.
bool Compatible(DWORD access, DWORD share_mode, DWORD other_access, DWORD other_share_mode) {
  const auto allows = [](DWORD access_of, DWORD share_of) {
    return (!(access_of & GENERIC_READ) || (share_of & FILE_SHARE_READ)) &&
           (!(access_of & GENERIC_WRITE) || (share_of & FILE_SHARE_WRITE));
  };
  return allows(access, other_share_mode) && allows(other_access, share_mode);
}

bool SharingRefused(const struct stat& file, DWORD access, DWORD share_mode) {
  for (const auto& entry : Live().files) {
    const OpenFile& held = entry.second;
    if (held.device != file.st_dev || held.inode != file.st_ino) continue;
    if (!Compatible(access, share_mode, held.access, held.share_mode)) return true;
  }
  return false;
}

uint64_t FileBytes(int fd, bool* ok) {
  struct stat status;
  *ok = fstat(fd, &status) == 0;
  return *ok ? static_cast<uint64_t>(status.st_size) : 0;
}

// Converts a zero-terminated UTF-16 name to UTF-8. False for an unpaired
// surrogate: no UTF-8 name stands for it, and dropping or replacing it would
// open some other file.
bool Utf8FromUtf16(const char16_t* name, std::string* out) {
  for (const char16_t* unit = name; *unit != 0; ++unit) {
    uint32_t code = *unit;
    if (code >= 0xDC00 && code <= 0xDFFF) return false;
    if (code >= 0xD800 && code <= 0xDBFF) {
      const uint32_t low = unit[1];  // the terminator at worst
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++unit;
    }
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

}  // namespace

// Only opening an existing regular file, for reading, writing or both, is
// supported; anything else is refused rather than approximated.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share_mode, void* /*security*/,
                   DWORD creation, DWORD /*flags*/, HANDLE /*template_file*/) {
  constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
  if (name == nullptr || access == 0 || (access & ~kReadWrite) != 0 ||
      creation != OPEN_EXISTING) {
    return INVALID_HANDLE_VALUE;
  }
  const int mode = access == kReadWrite ? O_RDWR : access == GENERIC_WRITE ? O_WRONLY : O_RDONLY;
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  // O_NONBLOCK keeps the name of a FIFO from hanging the open; such a file
  // is refused below like a directory.
  const int fd = open(name, mode | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return INVALID_HANDLE_VALUE;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
      SharingRefused(status, access, share_mode)) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = stand_in::detail::NewHandle();
  Live().files.emplace(handle,
                       OpenFile{fd, status.st_dev, status.st_ino, access, share_mode});
  return handle;
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share_mode, void* security,
                   DWORD creation, DWORD flags, HANDLE template_file) {
  std::string utf8;
  if (name == nullptr || !Utf8FromUtf16(name, &utf8)) return INVALID_HANDLE_VALUE;
  return CreateFileA(utf8.c_str(), access, share_mode, security, creation, flags, template_file);
}

DWORD GetFileSize(HANDLE file, DWORD* size_high) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  const OpenFile* open_file = FindFile(file);
  if (open_file == nullptr) return INVALID_FILE_SIZE;
  bool ok;
  const uint64_t bytes = FileBytes(open_file->fd, &ok);
  if (!ok) return INVALID_FILE_SIZE;
  if (size_high != nullptr) *size_high = static_cast<DWORD>(bytes >> 32);
  return static_cast<DWORD>(bytes);
}

// A read-only mapping cannot make a file longer, so it may not ask for more
// than the file holds; size 0 asks for the whole file, which an empty file
// cannot give. Named mappings are not supported.
HANDLE CreateFileMappingA(HANDLE file, void* /*security*/, DWORD protection, DWORD size_high,
                          DWORD size_low, LPCSTR name) {
  if (protection != PAGE_READONLY || name != nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  const OpenFile* open_file = FindFile(file);
  if (open_file == nullptr || !(open_file->access & GENERIC_READ)) return nullptr;
  bool ok;
  const uint64_t file_bytes = FileBytes(open_file->fd, &ok);
  uint64_t bytes = (static_cast<uint64_t>(size_high) << 32) | size_low;
  if (bytes == 0) bytes = file_bytes;
  if (!ok || bytes == 0 || bytes > file_bytes) return nullptr;
  const int fd = fcntl(open_file->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const HANDLE handle = stand_in::detail::NewHandle();
  Live().mappings.emplace(handle, Mapping{fd, bytes});
  return handle;
}

// A view starts at a multiple of the allocation granularity inside the
// mapping, and 0 bytes means the rest of the mapping. A view stays readable
// until it is unmapped, whatever becomes of the handles it came from.
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                     SIZE_T bytes) {
  const uint64_t offset = (static_cast<uint64_t>(offset_high) << 32) | offset_low;
  if (access != FILE_MAP_READ || offset % kAllocationGranularity != 0) return nullptr;
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  const auto found = Live().mappings.find(mapping);
  if (found == Live().mappings.end()) return nullptr;
  const Mapping& source = found->second;
  if (offset >= source.bytes) return nullptr;
  const uint64_t rest = source.bytes - offset;
  if (bytes == 0) {
    if (rest > SIZE_MAX) return nullptr;
    bytes = static_cast<SIZE_T>(rest);
  } else if (bytes > rest) {
    return nullptr;
  }
  void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, source.fd, static_cast<off_t>(offset));
  if (view == MAP_FAILED) return nullptr;
  Live().views.emplace(view, bytes);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID view) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  const auto found = Live().views.find(view);
  if (found == Live().views.end()) {
    ++stand_in::detail::CurrentTallies().bad_releases;
    return FALSE;
  }
  munmap(const_cast<void*>(view), found->second);
  Live().views.erase(found);
  return TRUE;
}

// Closes files and mappings. Anything else, null and INVALID_HANDLE_VALUE
// included, is a bad release: the module never has reason to close those.
BOOL CloseHandle(HANDLE object) {
  std::lock_guard<std::mutex> lock(stand_in::detail::Mutex());
  Objects& live = Live();
  if (const auto file = live.files.find(object); file != live.files.end()) {
    close(file->second.fd);
    live.files.erase(file);
    return TRUE;
  }
  if (const auto mapping = live.mappings.find(object); mapping != live.mappings.end()) {
    close(mapping->second.fd);
    live.mappings.erase(mapping);
    return TRUE;
  }
  ++stand_in::detail::CurrentTallies().bad_releases;
  return FALSE;
}

// Reads up to `bytes` from where the descriptor stands, carrying on after
// short reads until the end of the file, and leaves the position after what
// was read.
UINT _lread(HFILE file, LPVOID buffer, UINT bytes) {
  auto* out = static_cast<unsigned char*>(buffer);
  UINT total = 0;
  while (total < bytes) {
    const ssize_t got = read(file, out + total, bytes - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return static_cast<UINT>(HFILE_ERROR);
    if (got == 0) break;
    total += static_cast<UINT>(got);
  }
  return total;
}

void GetSystemInfo(SYSTEM_INFO* info) {
  info->dwPageSize = 4096;
  info->dwAllocationGranularity = kAllocationGranularity;
}

namespace stand_in::detail {

void AddFileCounts(Counters& counters) {
  counters.live_handles = static_cast<long>(Live().files.size() + Live().mappings.size());
  counters.live_views = static_cast<long>(Live().views.size());
}

}  // namespace stand_in::detail
