// dib_dump FILE OUT: decodes FILE with GetPicture, as a host does, and writes
// to OUT the header block's size (4 bytes, little-endian), the header block
// (BITMAPINFOHEADER, colour table) and the pixel block, all as handed over. Exit status: 0 written, 1 the module refused, 2 usage or I/O.
#include <cstdint>
#include <cstdio>

#include "format/result_code.h"
#include "plugin/exports.h"

namespace {

bool WriteBlock(FILE* out, HGLOBAL block) {
  const void* data = GlobalLock(block);
  if (data == nullptr) return false;
  const size_t size = GlobalSize(block);
  const bool ok = std::fwrite(data, 1, size, out) == size;
  GlobalUnlock(block);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dib_dump FILE OUT\n");
    return 2;
  }
  if (!DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr)) return 2;
  HGLOBAL header = nullptr, pixels = nullptr;
  const int result = GetPicture(argv[1], 0, 0, &header, &pixels, nullptr, 0);
  int status = result == kSuccess ? 0 : 1;
  if (status == 0) {
    FILE* out = std::fopen(argv[2], "wb");
    const uint32_t size = static_cast<uint32_t>(GlobalSize(header));
    const uint8_t size_bytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                   static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    if (out == nullptr || std::fwrite(size_bytes, 1, 4, out) != 4 || !WriteBlock(out, header) ||
        !WriteBlock(out, pixels)) {
      status = 2;
    }
    if (out != nullptr && std::fclose(out) != 0) status = 2;
  } else {
    std::fprintf(stderr, "dib_dump: %s: GetPicture answered %d\n", argv[1], result);
  }
  if (header != nullptr) LocalFree(header);
  if (pixels != nullptr) LocalFree(pixels);
  DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr);
  return status;
}
