// IsSupported and IsSupportedW on header bytes, both ways a host gives them:
// its copy of the file's first 2048 bytes (zero-padded when the file is
// shorter), in a heap block of exactly that size, and its open file handle,
// read from where it stands. The answer depends on the signature alone, and
// neither the host's buffer nor anything but the first ten bytes of the file
// may be touched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/host_checks.h"
#include "plugin/exports.h"

namespace {

constexpr size_t kHostHeaderBytes = 2048;
constexpr off_t kHandleReadBytes = 10;

const std::string& ScratchName() {
  static const std::string* const name = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mki-fuzz-header-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    FUZZ_CHECK(fd >= 0);
    close(fd);
    auto* made = new std::string(pattern);
    std::atexit([] { std::remove(name->c_str()); });
    return made;
  }();
  return *name;
}

// The host's open file handle: a descriptor (below 0x10000, so it passes as
// a handle) standing at the start of a file that holds the input.
int OpenInputFile(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(ScratchName().c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  if (size > 0) FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
  const int fd = open(ScratchName().c_str(), O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0 && fd < 0x10000);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fuzz_host;
  NothingKept nothing_kept;
  const bool signature = picture_oracle::StartsWithSignature(data, size);

  std::unique_ptr<uint8_t[]> header(new uint8_t[kHostHeaderBytes]());
  std::memcpy(header.get(), data, std::min(size, kHostHeaderBytes));
  std::unique_ptr<uint8_t[]> copy(new uint8_t[kHostHeaderBytes]);
  std::memcpy(copy.get(), header.get(), kHostHeaderBytes);
  const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(header.get());
  FUZZ_CHECK((IsSupported("input.mki", address) != 0) == signature);
  FUZZ_CHECK((IsSupportedW(u"input.mki", address) != 0) == signature);
  FUZZ_CHECK(std::memcmp(header.get(), copy.get(), kHostHeaderBytes) == 0);

  // Through a handle the module reads ten bytes; a file shorter than that is
  // no picture, whatever it begins with.
  const int fd = OpenInputFile(data, size);
  const bool whole_read = size >= static_cast<size_t>(kHandleReadBytes);
  FUZZ_CHECK((IsSupported("input.mki", static_cast<ULONG_PTR>(fd)) != 0) ==
             (signature && whole_read));
  FUZZ_CHECK(lseek(fd, 0, SEEK_CUR) == std::min(static_cast<off_t>(size), kHandleReadBytes));
  FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
  FUZZ_CHECK((IsSupportedW(nullptr, static_cast<ULONG_PTR>(fd)) != 0) ==
             (signature && whole_read));
  close(fd);
  // A handle that names nothing open any more.
  FUZZ_CHECK(IsSupported("input.mki", static_cast<ULONG_PTR>(fd)) == 0);
  return 0;
}
