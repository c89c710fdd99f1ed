// The PNGs mki writes, read back through libpng: the same reader that
// `mki encode` uses, and libpng itself for the text chunks (the independent
// check is in mki_cli_test.py, with PIL).
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "converter/png_reader.h"
#include "converter/png_writer.h"

namespace {

using mki_tool::Colour;
using mki_tool::LoadedPng;
using mki_tool::PackedPicture;
using mki_tool::ReadPng;
using mki_tool::WritePalettePng;

// Index (x + 3 * y) % 16 shifts each row by three, so a lost nibble or a misplaced row shows up
// when the picture is read back. The sixteen colours all differ, red alone running from 0 to 255
// in steps of 17.
PackedPicture Stripes(uint32_t width, uint32_t height) {
  PackedPicture picture;
  picture.width = width;
  picture.height = height;
  for (int i = 0; i < 16; ++i) {
    picture.palette[i] = Colour{static_cast<uint8_t>(i * 17), static_cast<uint8_t>(255 - i),
                                static_cast<uint8_t>(i * 5)};
  }
  // Two pixels share a byte and an odd width rounds up: 7 pixels take 4 bytes, and the low half of
  // the last one stays zero.
  const uint32_t row_bytes = (width + 1) / 2;
  // The zero fill matters, because the loop ORs each index into its half of the byte. The size_t
  // factor keeps the product out of 32-bit arithmetic.
  picture.rows.resize(size_t{row_bytes} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint8_t index = static_cast<uint8_t>((x + 3 * y) % 16);
      uint8_t& pair = picture.rows[y * row_bytes + x / 2];
      // The left pixel goes in the high half. In row 1 the first two indexes are 3 and 4, which
      // gives 0x34.
      pair |= (x % 2 == 0) ? static_cast<uint8_t>(index << 4) : index;
    }
  }
  return picture;
}

TEST(WritePalettePng, ReadsBackAsTheSameIndexesAndPalette) {
  // The two odd widths end each row on a half-used byte, which must not come back as an extra
  // pixel.
  for (const auto& size : {std::pair<uint32_t, uint32_t>{640, 400}, {7, 3}, {1, 1}}) {
    const PackedPicture picture = Stripes(size.first, size.second);
    std::string error;
    const std::vector<uint8_t> file = WritePalettePng(picture, {}, &error);
    ASSERT_FALSE(file.empty()) << error;
    // IHDR: bit depth 4, colour type 3 (palette).
    ASSERT_GT(file.size(), 26u);
    // The signature takes 8 bytes, the IHDR length and type 8 more, then width and height 4 each,
    // so bit depth sits at offset 24 and colour type at 25.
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
        // The reader's indexes are one per pixel with no row padding, unlike the packed rows that
        // were written.
        ASSERT_EQ(png.indexes[y * size.first + x], (x + 3 * y) % 16) << x << "," << y;
      }
    }
  }
}

// Pairs of colours drawn at random: the default level takes such a
// picture for a photograph (level 6), the stripes for a flat one (level 7).
PackedPicture Noise(uint32_t width, uint32_t height, uint32_t seed) {
  PackedPicture picture = Stripes(width, height);
  std::mt19937 random(seed);
  // Only the low eight bits of each draw are kept. In an odd-width picture the unused half byte at
  // the end of a row gets noise too, and SameIndexes never compares it. A fixed seed gives the
  // same picture on each run.
  for (uint8_t& pair : picture.rows) pair = static_cast<uint8_t>(random());
  return picture;
}

bool SameIndexes(const LoadedPng& png, const PackedPicture& picture) {
  // The sizes must agree before the loops start, since they run over the picture's size while
  // indexing into the reader's result.
  if (!png.ok() || !png.indexed || png.width != picture.width || png.height != picture.height) {
    return false;
  }
  const uint32_t row_bytes = (picture.width + 1) / 2;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t pair = picture.rows[y * row_bytes + x / 2];
      if (png.indexes[y * picture.width + x] != (x % 2 == 0 ? pair >> 4 : pair & 0x0F)) {
        return false;
      }
    }
  }
  return true;
}

TEST(WritePalettePng, EveryLevelReadsBackTheSame) {
  // The 5 by 2 picture has three bytes a row, so noise is also tried with a half-used last byte.
  const PackedPicture pictures[] = {Stripes(640, 400), Noise(640, 400, 1), Noise(5, 2, 2)};
  for (const PackedPicture& picture : pictures) {
    std::vector<size_t> sizes;
    for (int level = mki_tool::kMinPngLevel; level <= mki_tool::kMaxPngLevel; ++level) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(picture.width) +
                   " wide");
      std::string error;
      const std::vector<uint8_t> file = WritePalettePng(picture, {}, &error, level);
      ASSERT_FALSE(file.empty()) << error;
      EXPECT_TRUE(SameIndexes(ReadPng(file, false), picture));
      sizes.push_back(file.size());
    }
    // Stored blocks hold every byte; the deepest search does best.
    EXPECT_GT(sizes.front(), picture.rows.size());
    // Sizes are in level order, so sizes[1] belongs to the level just above the lowest. Equality
    // is allowed because noise may not shrink further however deep the search.
    EXPECT_LE(sizes.back(), sizes[1]);
    std::string error;
    const std::vector<uint8_t> by_default = WritePalettePng(picture, {}, &error);
    EXPECT_TRUE(SameIndexes(ReadPng(by_default, false), picture));
  }
}

// Without a level asked for, a drawing's few pairs of colours get level 7
// (a photograph's get 6; noise, stored at any level, cannot tell them apart).
TEST(WritePalettePng, DefaultLevelForADrawingIsSeven) {
  // Each byte here pairs an index with the next one modulo 16 (0x01, 0x12, up to 0xF0), so only 16
  // of the 256 possible pairs occur.
  const PackedPicture picture = Stripes(640, 400);
  std::string error;
  const std::vector<uint8_t> by_default = WritePalettePng(picture, {}, &error);
  EXPECT_EQ(by_default, WritePalettePng(picture, {}, &error, 7));
  // Without this, the match with level 7 would prove nothing if levels 6 and 7 happened to write
  // the same bytes.
  EXPECT_NE(by_default, WritePalettePng(picture, {}, &error, 6));
}

TEST(WritePalettePng, RefusesLevelsOutOfRange) {
  for (int level : {-2, 13, 100}) {
    // A fresh string for each level, so an earlier level's message cannot satisfy the check.
    std::string error;
    EXPECT_TRUE(WritePalettePng(Stripes(8, 8), {}, &error, level).empty()) << level;
    EXPECT_NE(error.find("compression level"), std::string::npos) << error;
  }
}

// libpng reads the text chunks back (and checks their CRCs): iTXt in UTF-8,
// tEXt in Latin-1, before the pixel data. A bad keyword is refused.
TEST(WritePalettePng, TextChunksReadBackInLibpng) {
  // The last member picks the chunk: true for iTXt, false for tEXt, as the compression values
  // checked below tell apart.
  const std::vector<mki_tool::PngText> texts = {
      {"Title", "\xE3\x82\xB3\xE3\x83\xBC\xE3\x83\x92\xE3\x83\xBC", true},
      {"MAKI header text", "8352815b8371815b", false},
  };
  std::string error;
  const std::vector<uint8_t> file = WritePalettePng(Stripes(16, 4), texts, &error);
  ASSERT_FALSE(file.empty()) << error;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  struct Source {
    const std::vector<uint8_t>* file;
    size_t at;
  } source = {&file, 0};
  // libpng takes a plain function pointer, so the lambda captures nothing and finds its position
  // in the file through the io pointer.
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t size) {
    auto* from = static_cast<Source*>(png_get_io_ptr(p));
    // png_error does not return, so the copy below never runs past the end of the file.
    if (from->file->size() - from->at < size) png_error(p, "cut short");
    std::memcpy(data, from->file->data() + from->at, size);
    from->at += size;
  });
  // libpng reports errors by jumping back here with a nonzero value, so this has to be set before
  // the first read call.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    FAIL() << "libpng refused the file";
  }
  // Bad CRCs on ancillary chunks are errors here, not dropped chunks.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  // This stops at the first IDAT, so finding both texts afterwards also shows that they come
  // before the pixel data.
  png_read_info(png, info);
  png_textp read = nullptr;
  const int count = png_get_text(png, info, &read, nullptr);
  // The strings reached through read belong to info, so every comparison has to come before the
  // structs are destroyed.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(read[0].key, "Title");
  EXPECT_EQ(read[0].compression, PNG_ITXT_COMPRESSION_NONE);
  EXPECT_EQ(std::string(read[0].text), texts[0].text);
  EXPECT_STREQ(read[1].key, "MAKI header text");
  EXPECT_EQ(read[1].compression, PNG_TEXT_COMPRESSION_NONE);
  EXPECT_EQ(std::string(read[1].text), texts[1].text);
  png_destroy_read_struct(&png, &info, nullptr);

  // PNG keywords have 1 to 79 characters, with no space at either end and no control characters.
  // The 80 letters further down are one too many.
  for (const char* keyword : {"", " Title", "Title ", "tab\tkey"}) {
    EXPECT_TRUE(WritePalettePng(Stripes(16, 4), {{keyword, "x", false}}, &error).empty())
        << keyword;
  }
  EXPECT_TRUE(WritePalettePng(Stripes(16, 4), {{std::string(80, 'k'), "x", false}}, &error)
                  .empty());
}

TEST(WritePalettePng, RefusesRowsThatDoNotFitTheSize) {
  PackedPicture picture = Stripes(640, 400);
  // 640 by 400 needs 320 * 400 = 128000 bytes; this leaves 127999.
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
  // The ten MAKI bytes are longer than PNG's 8-byte signature, so content and not length refuses
  // them. The closing IEND chunk takes only 12 bytes, so cutting 40 reaches into what precedes it.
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
  const mki_tool::PngByteSource source = [&](uint8_t* data, size_t size, std::string*) {
    // A request is met in full or not at all, so position counts exactly the bytes handed over.
    if (file.size() - position < size) return false;
    std::copy(file.begin() + position, file.begin() + position + size, data);
    position += size;
    return true;
  };
  // The text returned becomes the picture's error. It is given only for 640 by 400, so the test
  // also shows that the true size reaches this function.
  const LoadedPng png = mki_tool::ReadPngStream(source, [](uint32_t width, uint32_t height) {
    return width == 640 && height == 400 ? std::string("refused by size") : std::string();
  });
  EXPECT_EQ(png.error, "refused by size");
  // Signature 8, IHDR 25 and a 16-colour PLTE 60 make 93 bytes, well under the limit.
  EXPECT_LT(position, 200u);  // the signature, IHDR and PLTE at most
}

// Rows of every kind (flat, across, down, both ways, noise), at every level.
TEST(WriteRgbPng, EveryLevelReadsBackTheSame) {
  mki_tool::RgbPicture picture;
  picture.width = 48;
  picture.height = 40;
  std::mt19937 random(3);
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      for (uint32_t c = 0; c < 3; ++c) {
        uint32_t value = 0;
        // Bands of eight rows: 40 rows give each of the five kinds once, from flat in rows 0 to 7
        // to noise in rows 32 to 39.
        switch ((y / 8) % 5) {
          case 0: value = 90 + c; break;
          case 1: value = 5 * x + c; break;
          case 2: value = 6 * y + c; break;
          case 3: value = 3 * x + 4 * y + 7 * c; break;
          case 4: value = random(); break;
        }
        // The cast wraps larger values: in the diagonal band, x = 47, y = 31, c = 2 gives 279,
        // stored as 23.
        picture.rgb.push_back(static_cast<uint8_t>(value));
      }
    }
  }
  for (int level : {0, 1, 6, 7, 12, mki_tool::kDefaultPngLevel}) {
    std::string error;
    const std::vector<uint8_t> file = mki_tool::WriteRgbPng(picture, {}, &error, level);
    ASSERT_FALSE(file.empty()) << error;
    const LoadedPng png = ReadPng(file, false);
    ASSERT_TRUE(png.ok()) << png.error;
    ASSERT_EQ(png.pixels.size(), size_t{picture.width} * picture.height);
    for (size_t i = 0; i < png.pixels.size(); ++i) {
      // The parentheses keep the commas inside the braces from splitting the macro's arguments.
      ASSERT_EQ(png.pixels[i], (Colour{picture.rgb[3 * i], picture.rgb[3 * i + 1],
                                       picture.rgb[3 * i + 2]}))
          << "level " << level << " pixel " << i;
    }
  }
}

TEST(WriteRgbPng, ReadsBackAsTheSamePixels) {
  mki_tool::RgbPicture picture;
  picture.width = 5;
  picture.height = 3;
  // 5 * 3 pixels of three bytes make 45 values, 0 to 220, all different, so swapped channels or
  // pixels cannot go unnoticed.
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
