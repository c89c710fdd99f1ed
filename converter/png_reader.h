// Any PNG that `mki encode` is given, read through libpng as a stream: the
// signature is checked on the first eight bytes, the size on the header
// chunk before libpng sees any other, and only then are the pixels read, up
// to the last row and no further. No chunk but the pixel data's may be
// longer than a megabyte, ancillary chunks (but tRNS) are skipped unkept, so
// no input's length or content makes mki read, inflate or keep much more
// than the picture it asks for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "converter/picture_types.h"

namespace mki_tool {

// A PNG as read, in one of two forms: the colour indexes and palette of a
// palette PNG with at most 16 opaque entries (kept as they are, so that a
// decoded picture encodes back to its own palette), or else opaque RGB, with
// any transparency laid over black.
struct LoadedPng {
  uint32_t width = 0;
  uint32_t height = 0;
  bool indexed = false;
  std::vector<Colour> palette;   // indexed: the PLTE entries
  std::vector<uint8_t> indexes;  // indexed: one a pixel, from the top
  std::vector<Colour> pixels;    // otherwise: one a pixel, from the top
  std::string error;             // empty when the file was read
  bool ok() const { return error.empty(); }
};

// Fills `size` bytes; false when the input ends first or cannot be read
// (then `*why` may say why).
using PngByteSource = std::function<bool(uint8_t* data, size_t size, std::string* why)>;

// Told the size from the header before any pixel is read: "" to go on, or
// why the picture is refused (that becomes the error).
using PngSizeCheck = std::function<std::string(uint32_t width, uint32_t height)>;

LoadedPng ReadPngStream(const PngByteSource& source, const PngSizeCheck& check);

// The PNG open as `fd`, read from where it stands.
LoadedPng ReadPngFile(int fd, const PngSizeCheck& check);

// A PNG in memory; with `header_only` just the size is read.
LoadedPng ReadPng(const std::vector<uint8_t>& file, bool header_only);

}  // namespace mki_tool
