/*
 * Draws 640 by 400 pictures of 16 colours by formula and hands them to the maki encoder. A drawing
 * starts from a blank picture, fills the palette and then sets colour indexes, one byte a pixel.
 * The arithmetic is all integer and the noise comes from a stateless hash, so the same call gives
 * the same picture on each run. Encoding borrows the picture's own memory, and two lists tie file
 * names to the functions that draw them.
 */
#include "tests/maki/drawn_pictures.h"

#include <cstdlib>
#include <cstring>

namespace drawn {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;

// 4x4 ordered-dither thresholds, 0..15.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

Picture Blank(char variant, const std::string& text) {
  Picture picture = {};
  picture.indexes.assign(kWidth * kHeight, 0);
  picture.variant = variant;
  picture.header_text = text;
  return picture;
}

// Callers keep x in 0..639, y in 0..399 and the colour in 0..15; nothing is checked or masked
// here.
void Put(Picture& picture, int x, int y, int colour) {
  picture.indexes[y * kWidth + x] = static_cast<uint8_t>(colour);
}

// Each step can be undone (a xor with a shifted copy, an odd factor modulo 2^32), so different
// inputs never share a result.
uint32_t Hash(uint32_t value) {
  value ^= value >> 16;
  value *= 0x7feb352dU;
  value ^= value >> 15;
  value *= 0x846ca68bU;
  value ^= value >> 16;
  return value;
}

int IntSqrt(int value) {
  int root = 0;
  while ((root + 1) * (root + 1) <= value) ++root;
  return root;
}

// A ridge line: heights between `low` and `high`, joined straight between
// pseudo-random points every `step` pixels.
int Ridge(int x, int step, int low, int high, uint32_t seed) {
  // Point b of one stretch is point a of the next, so the line has no jumps. With a = 120, b = 180
  // and step 64, x % step = 32 gives 120 + 60 * 32 / 64 = 150.
  const int i = x / step;
  const int a = low + static_cast<int>(Hash(seed + i) % (high - low + 1));
  const int b = low + static_cast<int>(Hash(seed + i + 1) % (high - low + 1));
  return a + (b - a) * (x % step) / step;
}

// Triangle wave of period `period` and height period / 2.
int Triangle(int value, int period) {
  // For period 12 the values 0, 5, 6, 7, 11 give 0, 5, 6, 5, 1. The value must not be negative.
  const int phase = value % period;
  return phase < period / 2 ? phase : period - phase;
}

}  // namespace

// Copies the palette but lends the indexes and the text, so `picture` must outlive the result. The
// stride stays 0, for rows packed 640 bytes apart.
maki_picture EncoderInput(const Picture& picture) {
  maki_picture input = {};
  input.struct_size = sizeof input;
  input.indexes = picture.indexes.data();
  // Rgb is red, green, blue: the same three bytes as the C palette's.
  static_assert(sizeof picture.palette == sizeof input.palette, "16 triples");
  std::memcpy(input.palette, picture.palette.data(), sizeof input.palette);
  input.variant = picture.variant;
  input.text = picture.header_text.data();
  input.text_length = picture.header_text.size();
  input.double_width = picture.double_width;
  return input;
}

Encoded Encode(const Picture& picture) {
  const maki_picture input = EncoderInput(picture);
  Encoded encoded = {MAKI_OK, {}};
  size_t size = 0;
  encoded.status = maki_encoded_size(&input, &size);
  if (!encoded.ok()) return encoded;
  encoded.file.resize(size);
  size_t written = 0;
  encoded.status = maki_encode(&input, encoded.file.data(), size, &written);
  // Trims to what was written, so a refusal that reports 0 bytes leaves an empty file beside its
  // status.
  encoded.file.resize(written);
  return encoded;
}

maki::RegionSizes Measure(const Picture& picture) {
  const maki_picture input = EncoderInput(picture);
  maki::RegionSizes sizes;
  maki::MeasurePicture(&input, &sizes);
  return sizes;
}

Picture Gradient() {
  Picture picture = Blank('A', "gradient A");
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i * 16),
                          static_cast<uint8_t>((i * 40) % 256)};
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Slanted bands: x = 80, y = 50 gives 180 / 44 = 4, which the bar below turns into 15 - 4 =
      // 11. The noise comes last and so covers the bars too.
      int colour = ((x + 2 * y) / 44) % 16;
      if (x % 80 < 6) colour = 15 - colour;                // vertical bars
      if (y >= 180 && y < 220) colour = Hash(y * kWidth + x) % 16;  // noise band
      Put(picture, x, y, colour);
    }
  }
  return picture;
}

Picture Pattern() {
  Picture picture = Blank('B', "pattern B");
  picture.double_width = true;
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(255 - i * 13), static_cast<uint8_t>(i * 11),
                          static_cast<uint8_t>(128 + i * 8)};
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int colour;
      if (y < kHeight / 2) {
        colour = ((x / 16) ^ (y / 16)) & 15;
      } else {
        const int dx = x - 320, dy = y - 300;
        // Doubling dy makes the rings twice as wide as high: 60 pixels across or 30 down from the
        // centre both give 60 / 12 = 5.
        colour = (IntSqrt(dx * dx + 4 * dy * dy) / 12) % 16;
      }
      Put(picture, x, y, colour);
    }
  }
  return picture;
}

Picture Flat() {
  Picture picture = Blank('A', "flat");
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(i * 8),
                          static_cast<uint8_t>(255 - i * 4)};
  }
  return picture;
}

Picture AllFlags() {
  Picture picture = Blank('A', "every flag set");
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = {static_cast<uint8_t>(i * 17), static_cast<uint8_t>(i * 17),
                          static_cast<uint8_t>(i * 17)};
  }
  // Choose the differenced bytes (all nonzero) and undo the differencing
  // to get the picture: pair x of row y is stored ^ pair x of row y - 2.
  std::vector<uint8_t> pairs(kHeight * 320);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Stays in 1..255, never zero. Rows go top down because row y - 2 must be final before it is
      // used: at y = 2, x = 0 the stored 0x4B and the 1 two rows up give 0x4A, later split into
      // colours 4 and 10.
      uint8_t stored = static_cast<uint8_t>(1 + (y * 37 + x * 11) % 255);
      pairs[y * 320 + x] = y < 2 ? stored : stored ^ pairs[(y - 2) * 320 + x];
    }
  }
  for (int i = 0; i < kHeight * 320; ++i) {
    picture.indexes[2 * i] = pairs[i] >> 4;
    picture.indexes[2 * i + 1] = pairs[i] & 15;
  }
  return picture;
}

Picture Landscape() {
  enum {
    kNight, kSkyDark, kSkyMid, kSkyLight, kHorizon, kSun, kSunCore, kFarMountain,
    kNearMountain, kSnow, kForest, kGrass, kMeadow, kWaterDark, kWaterLight, kShadow
  };
  Picture picture = Blank('A', "lake at sunset");
  picture.palette = {{{16, 24, 64}, {40, 64, 140}, {70, 110, 190}, {120, 160, 220},
                      {240, 190, 150}, {255, 230, 120}, {255, 250, 220}, {110, 110, 150},
                      {60, 70, 90}, {235, 240, 250}, {30, 70, 40}, {70, 130, 60},
                      {130, 180, 80}, {30, 60, 110}, {90, 140, 200}, {10, 10, 16}}};
  constexpr int kHorizonRow = 250;
  const int sun_x = 470, sun_y = 150;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Sky: five bands from night to the glow at the horizon, dithered.
      const int level = y * 64 / kHorizonRow;
      // Needs the five sky colours to stay consecutive from kNight. At y = 100 the level is 25,
      // band 1 with 9 left over, so pixels whose threshold is under 9 take band 2.
      int colour = kNight + level / 16 + (level % 16 > kBayer[y % 4][x % 4] ? 1 : 0);
      const int sun = (x - sun_x) * (x - sun_x) + (y - sun_y) * (y - sun_y);
      if (sun < 26 * 26) colour = kSunCore;
      else if (sun < 36 * 36) colour = kSun;

      const int far_ridge = Ridge(x, 64, 120, 200, 11);
      // Layers are painted from back to front, so their order matters. Snow lies only on the top
      // ten rows, and only where the ridge rises above row 160.
      if (y >= far_ridge) colour = (far_ridge < 160 && y < far_ridge + 10) ? kSnow : kFarMountain;
      const int near_ridge = Ridge(x, 40, 195, 235, 29);
      if (y >= near_ridge) colour = (y < near_ridge + 3) ? kShadow : kNearMountain;
      const int tree_line = near_ridge + 14 + Triangle(x, 12);
      if (y >= tree_line) colour = kForest;

      if (y >= kHorizonRow) {
        // Meadow, lighter towards the viewer.
        const int shade = (y - kHorizonRow) * 16 / (kHeight - kHorizonRow);
        colour = shade > kBayer[y % 4][x % 4] ? kMeadow : kGrass;
        // The lake, with ripples and the sun's reflection.
        const int dx = x - 300, dy = y - 320;
        // An ellipse tested without division: it reaches 220 across and 50 down, as 50 * 50 * 484
        // = 220 * 220 * 25.
        if (dx * dx * 25 + dy * dy * 484 < 220 * 220 * 25) {
          const bool ripple = ((y + Triangle(x / 4, 10)) / 3) % 3 == 0;
          colour = ripple ? kWaterLight : kWaterDark;
          // The reflection narrows towards the viewer: the distance from sun_x must be under 19 at
          // row 290 and under 12 at row 350.
          if (std::abs(x - sun_x) < 24 - (y - kHorizonRow) / 8 && y % 3 != 2) colour = kSun;
        }
      }
      Put(picture, x, y, colour);
    }
  }
  return picture;
}

Picture Rings() {
  Picture picture = Blank('B', "interference rings");
  // A colour wheel: red, yellow, green, cyan, blue, magenta and back.
  for (int i = 0; i < 16; ++i) {
    // Six sectors over 16 colours: i = 4 gives sector 1 with 8 left over, so rise is 127, fall 128
    // and the colour (128, 255, 0).
    const int sector = i * 6 / 16, rise = (i * 6 % 16) * 255 / 16, fall = 255 - rise;
    int r = 0, g = 0, b = 0;
    switch (sector) {
      case 0: r = 255, g = rise; break;
      case 1: r = fall, g = 255; break;
      case 2: g = 255, b = rise; break;
      case 3: g = fall, b = 255; break;
      case 4: r = rise, b = 255; break;
      default: r = 255, b = fall; break;
    }
    picture.palette[i] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int colour;
      if (x < 32 || x >= kWidth - 32 || y < 32 || y >= kHeight - 32) {
        // Frame of Truchet-like tiles: each 16x16 tile shows one of two
        // diagonals, picked by a hash of the tile.
        const int tx = x / 16, ty = y / 16, u = x % 16, v = y % 16;
        const bool flip = Hash(ty * 40 + tx) & 1;
        // d is 0 along one diagonal of the tile or the other, and values of -1 to 1 draw the line.
        const int d = flip ? u - v : u + v - 15;
        colour = std::abs(d) < 2 ? 0 : ((tx + ty) % 2 ? 9 : 12);
      } else {
        const int ax = x - 240, ay = y - 170, bx = x - 420, by = y - 240;
        const int da = IntSqrt(ax * ax + ay * ay), db = IntSqrt(bx * bx + by * by);
        // The sum of the distances to two centres is constant along an ellipse around both. At the
        // first centre it is 0 + 193, and 193 / 9 = 21 gives colour 5.
        colour = ((da + db) / 9) % 16;
      }
      Put(picture, x, y, colour);
    }
  }
  return picture;
}

Picture Random(uint32_t seed, char variant, int density) {
  Picture picture = Blank(variant, "random");
  for (int i = 0; i < 16; ++i) {
    const uint32_t h = Hash(seed * 16 + i);
    picture.palette[i] = {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8),
                          static_cast<uint8_t>(h >> 16)};
  }
  for (int i = 0; i < kWidth * kHeight; ++i) {
    const uint32_t h = Hash(seed ^ Hash(i));
    // A density of 0 leaves the picture blank and 256 draws a colour for each pixel, which may
    // itself be 0. The colour comes from higher bits than the test, so it does not depend on the
    // density.
    if (static_cast<int>(h & 255) < density) picture.indexes[i] = (h >> 8) % 16;
  }
  return picture;
}

// The list is built on the first call and lives until the program ends, so the reference stays
// good. It holds functions, so listing the names draws nothing.
const std::vector<Named>& FixturePictures() {
  static const std::vector<Named> pictures = {
      {"gradient_a.mki", Gradient},
      {"pattern_b.mki", Pattern},
      {"flat.mki", Flat},
      {"allflags.mki", AllFlags},
  };
  return pictures;
}

const std::vector<Named>& SamplePictures() {
  static const std::vector<Named> pictures = {
      {"lake_at_sunset.mki", Landscape},
      {"interference_rings.mki", Rings},
  };
  return pictures;
}

std::vector<uint8_t> EmbeddingJunk() {
  std::vector<uint8_t> junk(100);
  for (int i = 0; i < 100; ++i) junk[i] = static_cast<uint8_t>(Hash(i + 1000));
  junk[0] = 'X';  // never "MAKI01", whatever the hash gives
  return junk;
}

}  // namespace drawn
