// The 4-bit palette PNGs mki writes, read back through the same libpng
// reader that `mki encode` uses (the independent check is in
// mki_cli_test.py, with PIL).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/mki/png_reader.h"
#include "tools/mki/png_writer.h"

namespace {

using mki_tool::Colour;
using mki_tool::LoadedPng;
using mki_tool::PackedPicture;
using mki_tool::ReadPng;
using mki_tool::WritePalettePng;

// Index (x + 3y) % 16 steps by one along a row and by three from row to row, so swapped nibbles, a
// shifted row or a wrong row length all change what is read back.
PackedPicture Stripes(uint32_t width, uint32_t height) {
  PackedPicture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < 16; ++i) {
    // The largest entry, at i = 15, is (255, 240, 75), so no cast truncates, and all 16 colours
    // differ, which makes a reordered palette show.
    picture.palette[i] = Colour{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 5)};
  }
  // Two pixels share a byte and an odd width rounds up: 7 pixels take 4 bytes, 1 pixel takes 1.
  const uint32_t row_bytes = (width + 1) / 2;
  // resize zero-fills the rows. The |= below depends on that, and it leaves the spare low nibble
  // of an odd width at 0.
  picture.rows.resize(size_t{row_bytes} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t index = static_cast<uint8_t>((x + 3 * y) % 16);
      uint8_t& pair = picture.rows[y * row_bytes + x / 2];
      // The left pixel goes in the high nibble: in row 1, x = 0 and x = 1 have indexes 3 and 4 and
      // make 0x34.
      pair |= (x % 2 == 0) ? static_cast<uint8_t>(index << 4) : index;
    }
  }
  return picture;
}

TEST(WritePalettePng, ReadsBackAsTheSameIndexesAndPalette) {
  // An even width, an odd width with a half-used last byte in each row, and the smallest picture.
  for (const auto& size : {std::pair<uint32_t, uint32_t>{640, 400}, {7, 3}, {1, 1}}) {
    const PackedPicture picture = Stripes(size.first, size.second);
    std::string error;
    const std::vector<uint8_t> file = WritePalettePng(picture, {}, &error);
    ASSERT_FALSE(file.empty()) << error;
    // IHDR: bit depth 4, colour type 3 (palette).
    ASSERT_GT(file.size(), 26u);
    // Byte 24 follows the 8-byte signature, the chunk's length and type (4 each), and the width
    // and height (4 each).
    EXPECT_EQ(file[24], 4);
    EXPECT_EQ(file[25], 3);

    const LoadedPng png = ReadPng(file, false);
    ASSERT_TRUE(png.ok()) << png.error;
    EXPECT_EQ(png.width, size.first);
    EXPECT_EQ(png.height, size.second);
    ASSERT_TRUE(png.indexed);
    ASSERT_EQ(png.palette.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(png.palette[i], picture.palette[i]) << i;
    for (uint32_t y = 0; y < size.second; ++y) {
      for (uint32_t x = 0; x < size.first; ++x) {
        // Read-back indexes take one byte each with no row padding, unlike the packed rows. ASSERT
        // stops at the first mismatch instead of reporting up to 256000.
        ASSERT_EQ(png.indexes[y * size.first + x], (x + 3 * y) % 16) << x << "," << y;
      }
    }
  }
}

TEST(WritePalettePng, RefusesRowsThatDoNotFitTheSize) {
  PackedPicture picture = Stripes(640, 400);
  // Leaves 127999 bytes where 320 x 400 = 128000 are needed.
  picture.rows.pop_back();
  std::string error;
  EXPECT_TRUE(WritePalettePng(picture, {}, &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(ReadPng, HeaderOnlyGivesTheSize) {
  std::string error;
  const std::vector<uint8_t> file = WritePalettePng(Stripes(33, 20), {}, &error);
  const LoadedPng png = ReadPng(file, true);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png.width, 33u);
  EXPECT_EQ(png.height, 20u);
  EXPECT_TRUE(png.indexes.empty());
  EXPECT_TRUE(png.pixels.empty());
}

TEST(ReadPng, RefusesWhatIsNoWholePng) {
  std::string error;
  const std::vector<uint8_t> whole = WritePalettePng(Stripes(64, 64), {}, &error);
  // The first two fail on the signature itself. The last two have a good signature and fail later:
  // the final cut takes the 12-byte IEND chunk and 28 bytes before it.
  const struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* error_part;
  } cases[] = {
      {"empty", {}, "not a PNG file"},
      {"a MAKI header", {'M', 'A', 'K', 'I', '0', '1', 'A', ' ', 0, 0}, "not a PNG file"},
      {"signature only", std::vector<uint8_t>(whole.begin(), whole.begin() + 8), "not a readable PNG"},
      {"cut in the pixels", std::vector<uint8_t>(whole.begin(), whole.end() - 40), "not a readable PNG"},
  };
  for (const auto& c : cases) {
    const LoadedPng png = ReadPng(c.file, false);
    EXPECT_FALSE(png.ok()) << c.name;
    EXPECT_NE(png.error.find(c.error_part), std::string::npos) << c.name << ": " << png.error;
  }
}

// The size is judged on the header: a refused picture's pixels are never
// read, however many bytes follow.
TEST(ReadPngStream, RefusesBySizeBeforeReadingPixels) {
  std::string error;
  const std::vector<uint8_t> file = WritePalettePng(Stripes(640, 400), {}, &error);
  size_t position = 0;
  // Gives all the bytes asked for or fails without moving, so position is exactly the count
  // consumed and never passes the file's end.
  const mki_tool::PngByteSource source = [&](uint8_t* data, size_t size, std::string*) {
    if (file.size() - position < size) return false;
    std::copy(file.begin() + position, file.begin() + position + size, data);
    position += size;
    return true;
  };
  // The text this callback returns for a refused size comes back unchanged as the picture's error.
  const LoadedPng png = mki_tool::ReadPngStream(source, [](uint32_t width, uint32_t height) {
    return width == 640 && height == 400 ? std::string("refused by size") : std::string();
  });
  EXPECT_EQ(png.error, "refused by size");
  // Those come to 8 + 25 + 60 = 93 bytes, well under the limit.
  EXPECT_LT(position, 200u);  // the signature, IHDR and PLTE at most
}

TEST(WriteRgbPng, ReadsBackAsTheSamePixels) {
  mki_tool::RgbPicture picture;
  picture.width = 5;
  picture.height = 3;
  // 5 x 3 pixels of 3 bytes make 45; the largest value is 44 * 5 = 220, so none wraps and all
  // differ.
  for (uint8_t i = 0; i < 45; ++i) picture.rgb.push_back(static_cast<uint8_t>(i * 5));
  std::string error;
  const std::vector<uint8_t> file = mki_tool::WriteRgbPng(picture, {}, &error);
  ASSERT_FALSE(file.empty()) << error;
  EXPECT_EQ(file[24], 8);  // bit depth
  EXPECT_EQ(file[25], 2);  // RGB
  const LoadedPng png = ReadPng(file, false);
  ASSERT_TRUE(png.ok()) << png.error;
  ASSERT_EQ(png.pixels.size(), 15u);
  for (size_t i = 0; i < 15; ++i) {
    EXPECT_EQ(png.pixels[i], (Colour{picture.rgb[3 * i], picture.rgb[3 * i + 1],
                                     picture.rgb[3 * i + 2]}));
  }
}

}  // namespace
