// What the C API tests decode, and what each should give: the expected rows
// in every output format come from the straightforward decoder's DIB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "tests/common/random_pictures.h"
#include "tests/common/reference_decoder.h"
#include "tests/common/read_file.h"

namespace api_pictures {

struct Picture {
  std::string name;
  std::vector<uint8_t> file;
};

// The fixtures, and random pictures whose variant bytes reach every way the
// decoder has: A and B, "@" (distance 0), bytes below it (no XOR), and
// letters whose row above lies past the decoder's window.
inline std::vector<Picture> Pictures() {
  std::vector<Picture> pictures;
  for (const char* name : {"allflags.mki", "flat.mki", "gradient_a.mki", "pattern_b.mki"}) {
    pictures.push_back({name, test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/" + name)});
  }
  const random_pictures::Shape shapes[] = {
      {'A', 0.5, 0.5}, {'B', 0.9, 0.7}, {'@', 0.5, 0.5}, {'0', 0.6, 0.5},
      {'D', 0.7, 0.6}, {'E', 0.8, 0.5}, {'Z', 0.5, 0.9}, {0xFF, 0.6, 0.6}};
  uint32_t seed = 1;
  for (const random_pictures::Shape& shape : shapes) {
    pictures.push_back({std::string("random variant ") + static_cast<char>(shape.variant),
                        random_pictures::Make(shape, seed++)});
  }
  return pictures;
}

constexpr maki_format kFormats[] = {MAKI_FORMAT_PACKED4, MAKI_FORMAT_INDEX8, MAKI_FORMAT_RGBA8,
                                    MAKI_FORMAT_RGB8, MAKI_FORMAT_BGRA8};

}  // namespace api_pictures
