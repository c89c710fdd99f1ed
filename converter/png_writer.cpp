// The PNG chunks are written here and the pixel data compressed with
// libdeflate in one IDAT chunk, which gives files no larger than libpng's
// default (zlib at level 6) in less than half the time.
#include "converter/png_writer.h"

#include <libdeflate.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace mki_tool {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kPaletteType = 3;
constexpr int kRgbType = 2;
// The row filters used, as the byte before each row names them.
constexpr uint8_t kNoFilter = 0;
constexpr uint8_t kSubFilter = 1;

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(static_cast<uint8_t>(value >> 24));
  out->push_back(static_cast<uint8_t>(value >> 16));
  out->push_back(static_cast<uint8_t>(value >> 8));
  out->push_back(static_cast<uint8_t>(value));
}

// Length, type, data, and the CRC over type and data.
void PutChunk(std::vector<uint8_t>* out, const char (&type)[5], const uint8_t* data,
              size_t size) {
  Put32(out, static_cast<uint32_t>(size));
  const size_t type_at = out->size();
  out->insert(out->end(), type, type + 4);
  if (size > 0) out->insert(out->end(), data, data + size);
  Put32(out, static_cast<uint32_t>(libdeflate_crc32(0, out->data() + type_at, size + 4)));
}

void PutChunk(std::vector<uint8_t>* out, const char (&type)[5], const std::vector<uint8_t>& data) {
  PutChunk(out, type, data.data(), data.size());
}

void Append(std::vector<uint8_t>* bytes, const std::string& text, bool with_zero) {
  bytes->insert(bytes->end(), text.begin(), text.end());
  if (with_zero) bytes->push_back(0);
}

// A keyword is 1 to 79 printable Latin-1 characters without a zero, and
// neither starts nor ends with a space.
bool ValidKeyword(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 79 || keyword.front() == ' ' ||
      keyword.back() == ' ') {
    return false;
  }
  for (unsigned char c : keyword) {
    if (c < 32 || (c > 126 && c < 161)) return false;
  }
  return true;
}

// tEXt: keyword, 0, Latin-1 text. iTXt: keyword, 0, not compressed (0, 0),
// no language tag and no translated keyword (two zeros), UTF-8 text.
bool PutText(std::vector<uint8_t>* out, const PngText& text, std::string* error) {
  if (!ValidKeyword(text.keyword)) {
    *error = "cannot make the PNG: the text keyword '" + text.keyword + "' is not valid";
    return false;
  }
  std::vector<uint8_t> data;
  Append(&data, text.keyword, true);
  if (text.utf8) {
    data.insert(data.end(), {0, 0, 0, 0});
    Append(&data, text.text, false);
    PutChunk(out, "iTXt", data);
  } else {
    Append(&data, text.text, false);
    PutChunk(out, "tEXt", data);
  }
  return true;
}

// One compressor per thread and level, kept: its tables are large enough
// that making them anew would cost a good part of a small picture's time.
struct CompressorSlot {
  int level = -1;
  libdeflate_compressor* compressor = nullptr;
  ~CompressorSlot() {
    if (compressor != nullptr) libdeflate_free_compressor(compressor);
  }
};

libdeflate_compressor* CompressorFor(int level) {
  thread_local CompressorSlot slot;
  if (slot.level != level) {
    if (slot.compressor != nullptr) libdeflate_free_compressor(slot.compressor);
    slot.compressor = libdeflate_alloc_compressor(level);
    slot.level = slot.compressor != nullptr ? level : -1;
  }
  return slot.compressor;
}

// The default level for the pixel data. A photograph's dithered pixels
// leave libdeflate's level 7 little to find that level 6 misses (under
// 0.5 % of the size, for 40 % more time); a flat drawing's long runs and
// repeats give it 3 to 4 %. The bytes' own spread tells the two apart: a
// photograph's pixel-pair bytes carry over 5 bits each (order-0 entropy),
// a drawing's, with few pairs of colours side by side, fewer.
int DefaultLevel(const std::vector<uint8_t>& data) {
  // Four tables in turn keep the counts' increments from waiting on one
  // another.
  uint32_t counts[4][256] = {};
  size_t i = 0;
  for (; i + 4 <= data.size(); i += 4) {
    ++counts[0][data[i]];
    ++counts[1][data[i + 1]];
    ++counts[2][data[i + 2]];
    ++counts[3][data[i + 3]];
  }
  for (; i < data.size(); ++i) ++counts[0][data[i]];
  double bits = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    const uint32_t count = counts[0][byte] + counts[1][byte] + counts[2][byte] + counts[3][byte];
    if (count == 0) continue;
    const double share = static_cast<double>(count) / static_cast<double>(data.size());
    bits -= share * std::log2(share);
  }
  return bits < 5.0 ? 7 : 6;
}

// What differs between the two kinds of PNG: the header and the palette.
struct Layout {
  uint32_t width;
  uint32_t height;
  uint8_t bit_depth;
  uint8_t colour_type;
  const Colour* palette;  // 16 entries, or null
};

std::vector<uint8_t> Assemble(const Layout& layout, const std::vector<uint8_t>& filtered,
                              const std::vector<PngText>& texts, int level,
                              std::string* error) {
  if (level == kDefaultPngLevel) level = DefaultLevel(filtered);
  if (level < kMinPngLevel || level > kMaxPngLevel) {
    *error = "cannot make the PNG: no compression level " + std::to_string(level);
    return {};
  }
  libdeflate_compressor* compressor = CompressorFor(level);
  if (compressor == nullptr) {
    *error = "cannot make the PNG: out of memory";
    return {};
  }
  std::vector<uint8_t> file(kSignature, kSignature + sizeof kSignature);
  std::vector<uint8_t> header;
  Put32(&header, layout.width);
  Put32(&header, layout.height);
  header.insert(header.end(), {layout.bit_depth, layout.colour_type, 0, 0, 0});
  PutChunk(&file, "IHDR", header);
  if (layout.palette != nullptr) {
    std::vector<uint8_t> palette;
    for (int i = 0; i < 16; ++i) {
      palette.insert(palette.end(),
                     {layout.palette[i].red, layout.palette[i].green, layout.palette[i].blue});
    }
    PutChunk(&file, "PLTE", palette);
  }
  for (const PngText& text : texts) {
    if (!PutText(&file, text, error)) return {};
  }
  // The zlib stream goes straight into the file, behind the chunk's length
  // and type, in one IDAT chunk.
  const size_t bound = libdeflate_zlib_compress_bound(compressor, filtered.size());
  const size_t data_at = file.size() + 8;
  file.resize(data_at + bound);
  const size_t compressed = libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(),
                                                     file.data() + data_at, bound);
  if (compressed == 0) {
    *error = "cannot make the PNG: the compressed data does not fit";
    return {};
  }
  file.resize(data_at + compressed);
  const size_t length_at = data_at - 8;
  for (int i = 0; i < 4; ++i) {
    file[length_at + i] = static_cast<uint8_t>(compressed >> (24 - 8 * i));
  }
  std::memcpy(file.data() + length_at + 4, "IDAT", 4);
  Put32(&file, static_cast<uint32_t>(libdeflate_crc32(0, file.data() + length_at + 4,
                                                       compressed + 4)));
  PutChunk(&file, "IEND", nullptr, 0);
  return file;
}

// Every row under Sub: each byte less the one a pixel (3 bytes) to its
// left, the first pixel's as they are. The first pixel apart, so that the
// compiler can vectorise the loop.
std::vector<uint8_t> SubFilteredRows(const uint8_t* pixels, size_t row_bytes, uint32_t height) {
  constexpr size_t kPixel = 3;
  std::vector<uint8_t> filtered((row_bytes + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = pixels + y * row_bytes;
    uint8_t* const to = &filtered[y * (row_bytes + 1)];
    to[0] = kSubFilter;
    std::memcpy(to + 1, row, kPixel);
    for (size_t i = kPixel; i < row_bytes; ++i) {
      to[1 + i] = static_cast<uint8_t>(row[i] - row[i - kPixel]);
    }
  }
  return filtered;
}

// Palette indexes are no numbers to predict from their neighbours: every
// row goes unfiltered, as libpng does for palette pictures.
std::vector<uint8_t> UnfilteredRows(const uint8_t* pixels, size_t row_bytes, uint32_t height) {
  std::vector<uint8_t> filtered((row_bytes + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    filtered[y * (row_bytes + 1)] = kNoFilter;
    std::memcpy(&filtered[y * (row_bytes + 1) + 1], pixels + y * row_bytes, row_bytes);
  }
  return filtered;
}

}  // namespace

std::vector<uint8_t> WritePalettePng(const PackedPicture& picture,
                                     const std::vector<PngText>& texts, std::string* error,
                                     int level) {
  const size_t row_bytes = (size_t{picture.width} + 1) / 2;
  if (picture.width == 0 || picture.height == 0 || picture.rows.size() != row_bytes * picture.height) {
    *error = "the picture's rows do not match its size";
    return {};
  }
  const Layout layout = {picture.width, picture.height, 4, kPaletteType, picture.palette.data()};
  return Assemble(layout, UnfilteredRows(picture.rows.data(), row_bytes, picture.height), texts,
                  level, error);
}

std::vector<uint8_t> WriteRgbPng(const RgbPicture& picture, const std::vector<PngText>& texts,
                                 std::string* error, int level) {
  const size_t row_bytes = size_t{picture.width} * 3;
  if (picture.width == 0 || picture.height == 0 || picture.rgb.size() != row_bytes * picture.height) {
    *error = "the picture's rows do not match its size";
    return {};
  }
  const Layout layout = {picture.width, picture.height, 8, kRgbType, nullptr};
  return Assemble(layout, SubFilteredRows(picture.rgb.data(), row_bytes, picture.height), texts,
                  level, error);
}

}  // namespace mki_tool
