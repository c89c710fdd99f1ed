// What the C API tests decode, and what each should give: the expected rows
// in every output format come from the straightforward decoder's DIB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "tests/common/decode_record.h"
#include "tests/common/random_pictures.h"
#include "tests/common/reference_decoder.h"
#include "tests/common/temp_files.h"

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

// Picture row r in `format`, from the reference DIB's bottom-up packed rows
// and the file's green, red, blue palette.
inline std::vector<uint8_t> ExpectedRow(const decode_record::Record& reference,
                                        const std::vector<uint8_t>& file, maki_format format,
                                        int r) {
  const uint8_t* packed = reference.pixels.data() + (399 - r) * 320;
  std::vector<uint8_t> row;
  for (int x = 0; x < 640; ++x) {
    const int index = x % 2 == 0 ? packed[x / 2] >> 4 : packed[x / 2] & 15;
    const uint8_t green = file[48 + 3 * index], red = file[49 + 3 * index],
                  blue = file[50 + 3 * index];
    switch (format) {
      case MAKI_FORMAT_PACKED4:
        if (x % 2 == 0) row.push_back(packed[x / 2]);
        break;
      case MAKI_FORMAT_INDEX8: row.push_back(static_cast<uint8_t>(index)); break;
      case MAKI_FORMAT_RGBA8: row.insert(row.end(), {red, green, blue, 255}); break;
      case MAKI_FORMAT_RGB8: row.insert(row.end(), {red, green, blue}); break;
      case MAKI_FORMAT_BGRA8: row.insert(row.end(), {blue, green, red, 255}); break;
    }
  }
  return row;
}

}  // namespace api_pictures
