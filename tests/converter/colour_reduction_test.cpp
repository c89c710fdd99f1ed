// From a PNG's pixels to 16 colour indexes and a palette.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <vector>

#include "converter/colour_reduction.h"

namespace {

using mki_tool::Colour;
using mki_tool::SixteenColours;

// Pixel i gets colour k = i % colours, so new colours first appear in the order 0, 1, 2 and so on.
// Blue is k itself, which keeps the colours distinct up to 256 of them even where the other
// channels wrap. With 17 colours, pixel 16 is (208, 112, 16) and pixel 17 is black again.
// `colours` must not be 0.
std::vector<Colour> Cycle(size_t count, size_t colours) {
  std::vector<Colour> pixels;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t k = static_cast<uint8_t>(i % colours);
    pixels.push_back(Colour{static_cast<uint8_t>(k * 13), static_cast<uint8_t>(k * 7), k});
  }
  return pixels;
}

// A smooth two-way gradient of thousands of colours.
std::vector<Colour> Gradient(uint32_t width, uint32_t height) {
  std::vector<Colour> pixels;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Both sides must be at least 2 pixels long, or these divisions are by zero. Each channel
      // runs from 0 at pixel (0, 0) to 255 at the opposite corner.
      pixels.push_back(Colour{static_cast<uint8_t>(x * 255 / (width - 1)),
                              static_cast<uint8_t>(y * 255 / (height - 1)),
                              static_cast<uint8_t>((x + y) * 255 / (width + height - 2))});
    }
  }
  return pixels;
}

TEST(CountColours, CountsDistinctColours) {
  EXPECT_EQ(mki_tool::CountColours({}), 0u);
  EXPECT_EQ(mki_tool::CountColours(Cycle(100, 1)), 1u);
  EXPECT_EQ(mki_tool::CountColours(Cycle(1000, 17)), 17u);
  // Ten pixels never reach the last seven of the 17 colours, so only the ten present count.
  EXPECT_EQ(mki_tool::CountColours(Cycle(10, 17)), 10u);
}

// `pixels` must hold 640 * 400 entries to agree with the size set here.
mki_tool::LoadedPng TrueColourPng(std::vector<Colour> pixels) {
  mki_tool::LoadedPng png;
  png.width = 640;
  png.height = 400;
  png.pixels = std::move(pixels);
  return png;
}

TEST(ExactColours, KeepsEachColourInOrderOfAppearance) {
  for (size_t colours : {1u, 2u, 15u, 16u}) {
    const std::vector<Colour> pixels = Cycle(640 * 400, colours);
    SixteenColours out;
    ASSERT_EQ(mki_tool::ExactColours(TrueColourPng(pixels), &out), MAKI_OK) << colours;
    ASSERT_EQ(out.indexes.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Cycle first shows colour k at pixel k, so numbering by first appearance gives back i %
      // colours.
      ASSERT_EQ(out.indexes[i], i % colours);
      ASSERT_EQ(out.palette[out.indexes[i]], pixels[i]);
    }
    // Palette entries beyond the colours in use must come out black.
    for (size_t i = colours; i < 16; ++i) EXPECT_EQ(out.palette[i], (Colour{0, 0, 0}));
  }
}

TEST(ExactColours, KeepsAPalettePngAsItIs) {
  mki_tool::LoadedPng png;
  png.width = 640;
  png.height = 400;
  png.indexed = true;
  // Entries 0 and 2 are the same colour and no pixel uses entry 0. Renumbering by appearance would
  // turn the first pixel's 2 into 0, and merging equal colours would lose an entry; either fails
  // the comparison of the indexes.
  png.palette = {Colour{5, 5, 5}, Colour{1, 2, 3}, Colour{5, 5, 5}};
  png.indexes.assign(640 * 400, 2);
  png.indexes[1] = 1;
  SixteenColours out;
  ASSERT_EQ(mki_tool::ExactColours(png, &out), MAKI_OK);
  EXPECT_EQ(out.indexes, png.indexes);
  EXPECT_EQ(out.palette[0], (Colour{5, 5, 5}));
  EXPECT_EQ(out.palette[1], (Colour{1, 2, 3}));
  EXPECT_EQ(out.palette[2], (Colour{5, 5, 5}));
  EXPECT_EQ(out.palette[3], (Colour{0, 0, 0}));
}

TEST(ExactColours, RefusesASeventeenthColour) {
  SixteenColours out;
  // A marker value that shows whether the refused call wrote to its output.
  out.indexes = {9};
  EXPECT_EQ(mki_tool::ExactColours(TrueColourPng(Cycle(640 * 400, 17)), &out), MAKI_TOO_MANY_COLORS);
  EXPECT_EQ(out.indexes, std::vector<uint8_t>{9});  // untouched
}

// Mean difference per channel between the picture and its 16 colours, over
// blocks of `block` x `block` pixels averaged first: with block 1 pixel by
// pixel, with larger blocks as the eye sees a dithered picture.
double MeanError(const std::vector<Colour>& pixels, const SixteenColours& out, uint32_t width,
                 uint32_t height, uint32_t block) {
  double total = 0;
  size_t blocks = 0;
  // Only whole blocks count: at 160 by 100 with block 8 there are 20 by 12 of them, and the last 4
  // rows are left out. At least one block must fit, or the final division is 0 by 0.
  for (uint32_t by = 0; by + block <= height; by += block) {
    for (uint32_t bx = 0; bx + block <= width; bx += block) {
      long wanted[3] = {0, 0, 0}, got[3] = {0, 0, 0};
      for (uint32_t y = by; y < by + block; ++y) {
        for (uint32_t x = bx; x < bx + block; ++x) {
          const Colour& p = pixels[size_t{y} * width + x];
          const Colour& q = out.palette[out.indexes[size_t{y} * width + x]];
          wanted[0] += p.red, wanted[1] += p.green, wanted[2] += p.blue;
          got[0] += q.red, got[1] += q.green, got[2] += q.blue;
        }
      }
      // The difference is taken between sums, so errors of +10 and -10 inside one block cancel,
      // while with block 1 they add up to 20.
      for (int k = 0; k < 3; ++k) total += std::abs(wanted[k] - got[k]) / double(block * block);
      ++blocks;
    }
  }
  return total / (3.0 * blocks);
}

TEST(QuantizeColours, AtMostSixteenColoursCloseToThePicture) {
  const uint32_t width = 160, height = 100;
  const std::vector<Colour> pixels = Gradient(width, height);
  // Ensures the picture has far more than 16 colours, so that the calls below really have to
  // reduce it.
  ASSERT_GT(mki_tool::CountColours(pixels), 1000u);
  SixteenColours plain, dithered;
  ASSERT_EQ(mki_tool::QuantizeColours(pixels, width, height, false, &plain), "");
  ASSERT_EQ(mki_tool::QuantizeColours(pixels, width, height, true, &dithered), "");
  for (const SixteenColours* out : {&plain, &dithered}) {
    ASSERT_EQ(out->indexes.size(), pixels.size());
    std::set<uint8_t> used(out->indexes.begin(), out->indexes.end());
    EXPECT_LE(used.size(), 16u);
    EXPECT_GT(used.size(), 8u);  // a gradient wants the whole palette
  }
  // Nearest colours: each pixel near its own colour.
  EXPECT_LT(MeanError(pixels, plain, width, height, 1), 20.0);
  // Dithering trades pixel error for the right colour over an area.
  EXPECT_NE(dithered.indexes, plain.indexes);
  EXPECT_LT(MeanError(pixels, dithered, width, height, 8),
            MeanError(pixels, plain, width, height, 8));
}

TEST(QuantizeColours, RefusesPixelsThatDoNotFitTheSize) {
  SixteenColours out;
  // Ten pixels cannot fill 4 by 4, which needs 16; a non-empty string reports the refusal.
  EXPECT_NE(mki_tool::QuantizeColours(Cycle(10, 3), 4, 4, true, &out), "");
}

}  // namespace
