// Any picture `mki encode` is given, by the format its first bytes show:
// PNG through libpng (png_reader.h), JPEG, GIF, BMP, WebP and TIFF through
// GdkPixbuf's loaders for those formats only, picked by name so that no
// other loader installed on the machine (SVG, ICO, XPM, ...) ever sees the
// bytes. Every read is bounded before the pixels are: the size is judged
// as the header gives it, the pixels a picture may have and the bytes read
// of a file are capped, and an animation is refused (MAKI v1 holds one
// picture).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "converter/png_reader.h"

namespace mki_tool {

enum class PictureFormat { kPng, kJpeg, kGif, kBmp, kWebp, kTiff, kOther };

// The format the file's first bytes show (at least 12 are needed to tell
// them all apart; fewer give kOther).
PictureFormat SniffFormat(const uint8_t* start, size_t size);

// "PNG", "JPEG", ... for messages.
const char* FormatName(PictureFormat format);

// Reads up to `size` bytes into `data`: how many (0 at the end), or -1 with
// `*why` set when the input cannot be read.
using ByteReader = std::function<ptrdiff_t(uint8_t* data, size_t size, std::string* why)>;

// At most this many pixels are read of a picture in any format: a JPEG
// larger than that is decoded at a half, a quarter or an eighth of its size
// (libjpeg's own scaling, no larger buffer needed); any other is refused.
constexpr uint64_t kMaxReadPixels = uint64_t{1} << 22;
// At most this many bytes of a file in a format other than PNG.
constexpr size_t kMaxReadBytes = size_t{16} << 20;

// The picture the reader gives; `check` judges the size (after a JPEG's
// scaling) before any pixel is read. What comes back is a LoadedPng: a
// palette picture's indexes only for a PNG, RGB for the others.
LoadedPng ReadPicture(const ByteReader& reader, const PngSizeCheck& check);

// The same for the file open as `fd`, read in large blocks.
LoadedPng ReadPictureFile(int fd, const PngSizeCheck& check);

}  // namespace mki_tool
