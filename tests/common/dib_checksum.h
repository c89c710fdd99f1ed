// Checksums of decoded DIB blocks and the golden file that pins them.
//
// The native suite (over the stand-in) and the Wine suite (over the real
// Windows functions) decode the same fixtures and must hand the host the
// same bytes. Both compare what they decode with tests/fixtures/golden_dibs.txt,
// one line per fixture picture that decodes:
//
//   NAME  HEADER_BYTES  HEADER_FNV1A64  PIXEL_BYTES  PIXEL_FNV1A64
//   flat.mki 108 0123456789abcdef 128000 fedcba9876543210
//
// NAME is the file's name inside tests/fixtures; a picture embedded in a
// bigger file is named embedded<N>.bin and starts at byte N (PictureOffset).
// The byte counts are the sizes of the two global-memory blocks (GlobalSize);
// each checksum is FNV-1a 64 over a whole block, as 16 lower-case hex digits.
// Blank lines and lines starting with '#' are ignored. The Wine host test
// prints a fresh file with --print-golden; a changed line must be explained
// by a change of the decoder's output.
//
// Header-only and free of Windows types, so that both builds use it as is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace dib_checksum {

// FNV-1a, 64 bits: simple, no table, and enough to tell decodes apart.
inline uint64_t Fnv1a64(const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint64_t hash = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The size of one block and the checksum of all its bytes.
struct BlockSum {
  size_t bytes;
  uint64_t fnv1a64;
};

inline BlockSum SumBlock(const void* block, size_t bytes) {
  return BlockSum{bytes, Fnv1a64(block, bytes)};
}

inline bool operator==(const BlockSum& a, const BlockSum& b) {
  return a.bytes == b.bytes && a.fnv1a64 == b.fnv1a64;
}
inline bool operator!=(const BlockSum& a, const BlockSum& b) { return !(a == b); }

inline std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// "108 bytes, fnv1a64 0123456789abcdef": what a failing comparison shows.
inline std::string Describe(const BlockSum& sum) {
  return std::to_string(sum.bytes) + " bytes, fnv1a64 " + Hex(sum.fnv1a64);
}

// One line of the golden file.
struct GoldenDib {
  std::string file_name;
  BlockSum header;
  BlockSum pixels;
};

inline std::string FormatLine(const GoldenDib& dib) {
  return dib.file_name + " " + std::to_string(dib.header.bytes) + " " +
         Hex(dib.header.fnv1a64) + " " + std::to_string(dib.pixels.bytes) + " " +
         Hex(dib.pixels.fnv1a64);
}

// Where the picture starts in the fixture file: N for embedded<N>.bin, else 0.
inline size_t PictureOffset(const std::string& file_name) {
  const std::string prefix = "embedded";
  if (file_name.compare(0, prefix.size(), prefix) != 0) return 0;
  size_t offset = 0;
  for (size_t i = prefix.size(); i < file_name.size() && file_name[i] >= '0' &&
                                 file_name[i] <= '9';
       ++i) {
    offset = offset * 10 + size_t(file_name[i] - '0');
  }
  return offset;
}

// Parses one golden line; false when it is not five well-formed fields.
inline bool ParseLine(const std::string& line, GoldenDib* dib) {
  std::istringstream fields(line);
  std::string header_bytes, header_sum, pixel_bytes, pixel_sum, extra;
  if (!(fields >> dib->file_name >> header_bytes >> header_sum >> pixel_bytes >> pixel_sum) ||
      (fields >> extra)) {
    return false;
  }
  auto number = [](const std::string& text, int base, size_t digits, uint64_t* value) {
    if (text.empty() || (digits != 0 && text.size() != digits)) return false;
    if (base == 10 && text.size() > 12) return false;  // no block is that large
    for (char c : text) {
      const bool decimal = c >= '0' && c <= '9';
      const bool hex = decimal || (c >= 'a' && c <= 'f');
      if (base == 10 ? !decimal : !hex) return false;
    }
    *value = std::stoull(text, nullptr, base);
    return true;
  };
  uint64_t header_count = 0, pixel_count = 0;
  if (!number(header_bytes, 10, 0, &header_count) ||
      !number(header_sum, 16, 16, &dib->header.fnv1a64) ||
      !number(pixel_bytes, 10, 0, &pixel_count) ||
      !number(pixel_sum, 16, 16, &dib->pixels.fnv1a64)) {
    return false;
  }
  dib->header.bytes = static_cast<size_t>(header_count);
  dib->pixels.bytes = static_cast<size_t>(pixel_count);
  return true;
}

// Reads the whole golden file. False, with the reason in `error`, when the
// file cannot be read or a line does not parse.
inline bool ReadGoldenFile(const std::string& path, std::vector<GoldenDib>* dibs,
                           std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  dibs->clear();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    GoldenDib dib;
    if (!ParseLine(line, &dib)) {
      *error = path + ":" + std::to_string(number) + ": not NAME BYTES FNV BYTES FNV: " + line;
      return false;
    }
    dibs->push_back(dib);
  }
  return true;
}

}  // namespace dib_checksum
