// MAKI v1 pictures laid out byte by byte, straight from the file layout and
// without the writer: a round trip cannot catch a misreading of the layout
// that the writer and the decoder share, these can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace hand_laid {

constexpr size_t kFlagA = 96;
constexpr size_t kFlagB = 1096;
constexpr size_t kPalette = 48;
constexpr size_t kAllFlagsBytes = 1096 + 16000 + 128000;  // 145,096

class Picture {
 public:
  // "MAKI01", the variant byte, then zeros up to the end of flag_a.
  explicit Picture(uint8_t variant = 'A') : header_(kFlagA, 0) {
    std::memcpy(header_.data(), "MAKI01", 6);
    header_[6] = variant;
  }

  Picture& Byte(size_t offset, uint8_t value) {
    header_.at(offset) = value;
    return *this;
  }

  // Palette triple i, in file order: green, red, blue.
  Picture& Colour(size_t i, uint8_t green, uint8_t red, uint8_t blue) {
    header_.at(kPalette + 3 * i) = green;
    header_.at(kPalette + 3 * i + 1) = red;
    header_.at(kPalette + 3 * i + 2) = blue;
    return *this;
  }

  // Gives block (block_row, column) a flag_a bit and the pattern b0, b1.
  // Patterns are laid in flag_a bit order whatever order they come in.
  Picture& Block(unsigned block_row, unsigned column, uint8_t b0, uint8_t b1) {
    patterns_[block_row * 80 + column] = {b0, b1};
    return *this;
  }

  Picture& Stream(std::vector<uint8_t> bytes) {
    stream_.insert(stream_.end(), bytes.begin(), bytes.end());
    return *this;
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> file = header_;
    file.resize(kFlagB, 0);
    for (const auto& [bit, pattern] : patterns_) {
      file[kFlagA + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    }
    for (const auto& entry : patterns_) {
      file.push_back(entry.second.first);
      file.push_back(entry.second.second);
    }
    file.insert(file.end(), stream_.begin(), stream_.end());
    return file;
  }

 private:
  std::vector<uint8_t> header_;
  std::map<unsigned, std::pair<uint8_t, uint8_t>> patterns_;
  std::vector<uint8_t> stream_;
};

// Every flag_a bit set, every pattern 255, 255, and pixel_stream byte
// stored(row, pair) for each of the 128,000 pixel pairs: 145,096 bytes.
inline std::vector<uint8_t> AllFlags(uint8_t variant,
                                     const std::function<uint8_t(int, int)>& stored) {
  std::vector<uint8_t> file(kFlagB, 0);
  std::memcpy(file.data(), "MAKI01", 6);
  file[6] = variant;
  std::memset(file.data() + kFlagA, 0xFF, kFlagB - kFlagA);
  file.resize(kFlagB + 16000, 0xFF);
  for (int row = 0; row < 400; ++row) {
    for (int pair = 0; pair < 320; ++pair) file.push_back(stored(row, pair));
  }
  return file;
}

}  // namespace hand_laid
