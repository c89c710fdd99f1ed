// Every PNG mki writes goes through here (libpng): the 4-bit palette PNG of
// a decoded picture and the RGB PNG of a scaled one, each with text chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mki/picture_types.h"

namespace mki_tool {

// A text chunk: iTXt when `utf8` (any Unicode), else tEXt (Latin-1).
struct PngText {
  std::string keyword;
  std::string text;
  bool utf8 = false;
};

// The PNG file, or no bytes and `error` set.
std::vector<uint8_t> WritePalettePng(const PackedPicture& picture,
                                     const std::vector<PngText>& texts, std::string* error);
std::vector<uint8_t> WriteRgbPng(const RgbPicture& picture, const std::vector<PngText>& texts,
                                 std::string* error);

}  // namespace mki_tool
