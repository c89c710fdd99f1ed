// Whole MAKI v1 pictures of random content and chosen flag densities, laid
// out straight from the file layout: for comparing decoders on pictures no
// writer would make (any variant byte, patterns the writer would never set,
// every density from empty to full).
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace random_pictures {

struct Shape {
  uint8_t variant;       // byte 6, any value
  double block_density;  // chance of each flag_a bit
  double pair_density;   // chance of each bit of a pattern
};

inline std::vector<uint8_t> Make(const Shape& shape, uint32_t seed) {
  std::mt19937 random(seed);
  std::bernoulli_distribution block(shape.block_density), pair(shape.pair_density);
  std::uniform_int_distribution<int> byte(0, 255);

  std::vector<uint8_t> file(1096, 0);
  std::memcpy(file.data(), "MAKI01", 6);
  file[6] = shape.variant;
  for (size_t i = 7; i < 96; ++i) file[i] = static_cast<uint8_t>(byte(random));
  size_t blocks = 0;
  for (size_t bit = 0; bit < 8000; ++bit) {
    if (block(random)) {
      file[96 + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
      ++blocks;
    }
  }
  size_t pairs = 0;
  for (size_t i = 0; i < 2 * blocks; ++i) {
    uint8_t pattern = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (pair(random)) {
        pattern |= static_cast<uint8_t>(1 << bit);
        ++pairs;
      }
    }
    file.push_back(pattern);
  }
  for (size_t i = 0; i < pairs; ++i) file.push_back(static_cast<uint8_t>(byte(random)));
  return file;
}

}  // namespace random_pictures
