// Every PNG mki writes goes through here: the 4-bit palette PNG of a decoded
// picture and the RGB PNG of a scaled one, each with text chunks, the pixel
// data compressed by libdeflate at a level from 0 (stored) to 12 (smallest).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converter/picture_types.h"

namespace mki_tool {

// A text chunk: iTXt when `utf8` (any Unicode), else tEXt (Latin-1).
struct PngText {
  std::string keyword;
  std::string text;
  bool utf8 = false;
};

constexpr int kMinPngLevel = 0;
constexpr int kMaxPngLevel = 12;
// The default: level 6 for a picture of many colours side by side (a
// photograph), 7 for a flat one, where the deeper search gains 3 to 4 % of
// the size (png_writer.cpp). Over the samples the files are no larger than
// libpng's at its default (zlib level 6) and take less than half its time.
constexpr int kDefaultPngLevel = -1;

// The PNG file, or no bytes and `error` set.
std::vector<uint8_t> WritePalettePng(const PackedPicture& picture,
                                     const std::vector<PngText>& texts, std::string* error,
                                     int level = kDefaultPngLevel);
// Every RGB row under one filter, Sub, the cheapest, instead of trying five
// on each: over the samples its files come out no larger in sum than those
// of the row-by-row choice (from 19 % smaller to 5 % larger per picture).
std::vector<uint8_t> WriteRgbPng(const RgbPicture& picture, const std::vector<PngText>& texts,
                                 std::string* error, int level = kDefaultPngLevel);

}  // namespace mki_tool
