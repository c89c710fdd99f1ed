// Pictures drawn by code, the source of the committed fixtures and samples
// and of the round-trip tests. Integer arithmetic only, so that the same
// picture comes out on every machine and the committed files can be checked
// against a fresh drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maki/writer.h"

namespace drawn {

// tests/fixtures: a diagonal 16-colour gradient with bars and a band of
// noise (variant A).
maki::WriterPicture Gradient();
// tests/fixtures: XOR tiles over concentric rings, double-width bit set
// (variant B).
maki::WriterPicture Pattern();
// tests/fixtures: every pixel colour 0 (variant A): no flag at all.
maki::WriterPicture Flat();
// tests/fixtures: a picture whose every XOR-differenced byte is nonzero
// (variant A): every flag set.
maki::WriterPicture AllFlags();
// samples: a lake under mountains at sunset (variant A).
maki::WriterPicture Landscape();
// samples: interference rings from two centres in a tiled frame (variant B).
maki::WriterPicture Rings();

// Noise from a seed, with `density` of 256 pixels non-zero.
maki::WriterPicture Random(uint32_t seed, char variant, int density);

struct Named {
  std::string file_name;
  maki::WriterPicture (*draw)();
};

// What tests/fixtures and samples hold, by file name.
const std::vector<Named>& FixturePictures();
const std::vector<Named>& SamplePictures();

// 100 bytes that do not begin a MAKI v1 picture, put before gradient_a.mki
// in embedded100.bin.
std::vector<uint8_t> EmbeddingJunk();

}  // namespace drawn
