// Pictures drawn by code, the source of the committed fixtures and samples
// and of the round-trip tests. Integer arithmetic only, so that the same
// picture comes out on every machine and the committed files can be checked
// against a fresh drawing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "maki/maki.h"
#include "maki/writer.h"

namespace drawn {

struct Rgb {
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// A drawing with the storage of its own: what maki_encode is given.
struct Picture {
  std::vector<uint8_t> indexes;  // 640 x 400 colour indexes, top row first
  std::array<Rgb, 16> palette;
  char variant;
  std::string header_text;
  bool double_width;
};

// The picture as maki_encode takes it, borrowing its indexes and text.
maki_picture EncoderInput(const Picture& picture);

struct Encoded {
  maki_status status;
  std::vector<uint8_t> file;  // empty unless status is MAKI_OK
  bool ok() const { return status == MAKI_OK; }
};

// The file maki_encode writes for the picture, or its refusal.
Encoded Encode(const Picture& picture);

// The writer's region lengths for the picture, all zero when refused.
maki::RegionSizes Measure(const Picture& picture);

// tests/fixtures: a diagonal 16-colour gradient with bars and a band of
// noise (variant A).
Picture Gradient();
// tests/fixtures: XOR tiles over concentric rings, double-width bit set
// (variant B).
Picture Pattern();
// tests/fixtures: every pixel colour 0 (variant A): no flag at all.
Picture Flat();
// tests/fixtures: a picture whose every XOR-differenced byte is nonzero
// (variant A): every flag set.
Picture AllFlags();
// samples: a lake under mountains at sunset (variant A).
Picture Landscape();
// samples: interference rings from two centres in a tiled frame (variant B).
Picture Rings();

// Noise from a seed, with `density` of 256 pixels non-zero.
Picture Random(uint32_t seed, char variant, int density);

struct Named {
  std::string file_name;
  Picture (*draw)();
};

// What tests/fixtures and samples hold, by file name.
const std::vector<Named>& FixturePictures();
const std::vector<Named>& SamplePictures();

// 100 bytes that do not begin a MAKI v1 picture, put before gradient_a.mki
// in embedded100.bin.
std::vector<uint8_t> EmbeddingJunk();

}  // namespace drawn
