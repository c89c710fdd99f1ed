// A C++ program against an installed libmaki: decodes a picture to RGBA in
// a std::vector and prints its size and the FNV-1a hash of the pixels.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include <maki/maki.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
  maki_info info = {};
  info.struct_size = sizeof info;
  maki_status status = maki_get_info(file.data(), file.size(), &info);
  if (status == MAKI_OK && !info.complete) status = MAKI_TRUNCATED;
  std::vector<uint8_t> rgba(maki_row_bytes(MAKI_FORMAT_RGBA8) * MAKI_HEIGHT);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_RGBA8;
  if (status == MAKI_OK) status = maki_decode(file.data(), file.size(), rgba.data(), rgba.size(), &options);
  if (status != MAKI_OK) {
    std::fprintf(stderr, "%s: %s\n", argv[1], maki_status_message(status));
    return 1;
  }
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t byte : rgba) hash = (hash ^ byte) * 0x100000001b3u;
  std::printf("libmaki %s: %d x %d, RGBA fnv1a64 %016llx\n", maki_version_string(), info.width,
              info.height, static_cast<unsigned long long>(hash));
  return 0;
}
