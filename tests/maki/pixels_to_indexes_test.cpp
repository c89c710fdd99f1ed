// maki_indexes_from_pixels: what a host's RGB, RGBA or indexed picture gives
// maki_encode, or the first reason it cannot be written. Committed pictures
// come back to their own bytes through it, colours are numbered in the
// order they first appear, and each refusal names its pixel and writes
// nothing.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"
#include "tests/common/read_file.h"

namespace {

// Converts full 640 x 400 pictures built in memory and compares status, position, indexes and
// palette with expected values. A Source owns the pixel bytes and palette and lends them as a
// maki_pixels, which Convert passes to the library. Convert first marks the outputs with filler
// values, so that Untouched and the checks on x and y can tell a written result from an unwritten
// one. One test goes on through maki_encode to compare whole files.
constexpr uint32_t kWidth = MAKI_WIDTH, kHeight = MAKI_HEIGHT;
using Rgb = std::array<uint8_t, 3>;

// A picture in one format, `padding` bytes after each row (0xEE, which must
// not be looked at).
struct Source {
  // format and padding must stay declared before data: members are initialised in declaration
  // order, and the size of data comes from Stride(), which reads both.
  maki_format format;
  size_t padding = 0;
  std::vector<uint8_t> data;
  std::vector<Rgb> palette;  // INDEX8

  size_t PixelBytes() const { return format == MAKI_FORMAT_RGBA8 ? 4 : format == MAKI_FORMAT_RGB8 ? 3 : 1; }
  // Bytes from one row to the next: RGB8 with 3 bytes of padding gives 640 * 3 + 3 = 1923.
  size_t Stride() const { return kWidth * PixelBytes() + padding; }
  // No bounds check, so x must stay below kWidth and y below kHeight. In that RGB8 picture, At(5,
  // 1) is byte 1923 + 15 = 1938.
  uint8_t* At(uint32_t x, uint32_t y) { return data.data() + y * Stride() + x * PixelBytes(); }

  // The pixels start as 0xEE too, not just the padding. An INDEX8 source made this way needs its
  // indexes filled in before use, since 0xEE is index 238, past the end of a short palette.
  Source(maki_format f, size_t pad) : format(f), padding(pad), data(kHeight * Stride(), 0xEE) {}

  // Every pixel `colour` (RGB, RGBA opaque) or index 0.
  static Source Filled(maki_format f, Rgb colour, size_t pad = 0) {
    Source s(f, pad);
    // Goes pixel by pixel through Set instead of filling the buffer, so that the padding keeps its
    // 0xEE.
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) s.Set(x, y, colour);
    }
    return s;
  }
  // For INDEX8 only the first byte of `colour` is stored, as the index: Rgb{8} means index 8.
  // `alpha` counts for RGBA8 alone.
  void Set(uint32_t x, uint32_t y, Rgb colour, uint8_t alpha = 255) {
    std::memcpy(At(x, y), colour.data(), format == MAKI_FORMAT_INDEX8 ? 1 : 3);
    if (format == MAKI_FORMAT_RGBA8) At(x, y)[3] = alpha;
  }

  // The result points into this Source's vectors, so the Source must outlive it and neither vector
  // may be resized while it is in use.
  maki_pixels Pixels() const {
    maki_pixels p = {};
    p.struct_size = sizeof p;
    p.format = format;
    p.width = kWidth;
    p.height = kHeight;
    // Rows without padding are described by stride 0, padded ones by their real stride, so the
    // tests cover both ways of stating it.
    p.stride = padding == 0 ? 0 : Stride();
    p.data = data.data();
    p.data_size = data.size();
    p.palette = reinterpret_cast<const uint8_t(*)[3]>(palette.data());
    p.palette_colors = palette.size();
    return p;
  }
};

// 7777 is outside both the width and the height, so it cannot be mistaken for a reported position.
struct Result {
  maki_status status;
  uint32_t x = 7777, y = 7777;
  std::vector<uint8_t> indexes = std::vector<uint8_t>(kWidth * kHeight, 0xCC);
  uint8_t palette[MAKI_COLORS][3];
};

Result Convert(const maki_pixels& pixels) {
  Result r;
  // The palette has no initialiser in Result; without this fill Untouched would read indeterminate
  // bytes.
  std::memset(r.palette, 0xCC, sizeof r.palette);
  r.status = maki_indexes_from_pixels(&pixels, r.indexes.data(), r.indexes.size(), r.palette,
                                      &r.x, &r.y);
  return r;
}

// Works because 0xCC is 204, which no written index can be, as indexes stay below 16. The palette
// is walked as one flat run of bytes.
bool Untouched(const Result& r) {
  for (uint8_t b : r.indexes) {
    if (b != 0xCC) return false;
  }
  const uint8_t* p = &r.palette[0][0];
  for (size_t i = 0; i < sizeof r.palette; ++i) {
    if (p[i] != 0xCC) return false;
  }
  return true;
}

// Every committed picture, decoded to its indexes and palette, comes back
// to its own bytes: a palette of 16 entries is kept as it is.
TEST(MakiIndexesFromPixels, CommittedPicturesComeBackToTheirBytes) {
  for (const std::string& path :
       {std::string(MKI_SAMPLES_DIR) + "/coffee.mki", std::string(MKI_SAMPLES_DIR) + "/chelsea_cat.mki",
        std::string(MKI_SAMPLES_DIR) + "/interference_rings.mki",
        std::string(MKI_FIXTURES_DIR) + "/pattern_b.mki", std::string(MKI_FIXTURES_DIR) + "/flat.mki"}) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> file = test_files::ReadFile(path);
    maki_info info = {};
    info.struct_size = sizeof info;
    ASSERT_EQ(maki_get_info(file.data(), file.size(), &info), MAKI_OK);
    // No padding, because the decode below writes its rows straight into this buffer with no
    // stride given.
    Source source(MAKI_FORMAT_INDEX8, 0);
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_INDEX8;
    ASSERT_EQ(maki_decode(file.data(), file.size(), source.data.data(), source.data.size(), &options),
              MAKI_OK);
    // All entries are copied, used or not, which keeps the palette on the path that leaves the
    // numbering alone; the indexes can then be compared directly.
    for (const auto& entry : info.palette) source.palette.push_back({entry[0], entry[1], entry[2]});
    Result r = Convert(source.Pixels());
    ASSERT_EQ(r.status, MAKI_OK);
    EXPECT_EQ(r.indexes, source.data);

    maki_picture picture = {};
    picture.struct_size = sizeof picture;
    picture.indexes = r.indexes.data();
    std::memcpy(picture.palette, r.palette, sizeof picture.palette);
    // Variant, text and pixel width are not part of the conversion, so they come from the file's
    // info. The text pointer refers into `info`, which must live until the encode is done.
    picture.variant = info.variant;
    picture.text = reinterpret_cast<const char*>(info.text);
    picture.text_length = info.text_length;
    picture.double_width = info.x_density == 2;
    std::vector<uint8_t> out(MAKI_MAX_PICTURE_BYTES);
    size_t written = 0;
    ASSERT_EQ(maki_encode(&picture, out.data(), out.size(), &written), MAKI_OK);
    // Cut to the bytes written; the unused rest of the buffer would make the comparison fail.
    out.resize(written);
    EXPECT_TRUE(out == file);
  }
}

// Colours in the order they first appear, row by row; black after the last.
TEST(MakiIndexesFromPixels, ColoursAreNumberedInTheOrderTheyFirstAppear) {
  const Rgb grey = {0x80, 0x80, 0x80}, red = {0xFF, 0, 0}, green = {0, 0xFF, 0}, blue = {0, 0, 0xFF};
  for (maki_format format : {MAKI_FORMAT_RGB8, MAKI_FORMAT_RGBA8}) {
    // With 3 bytes of padding an RGBA row takes 2563 bytes, not a whole number of pixels, so each
    // row start has to be found in bytes.
    for (size_t padding : {0, 3}) {
      SCOPED_TRACE(testing::Message() << "format " << format << ", padding " << padding);
      Source s = Source::Filled(format, grey, padding);
      // Red ends row 0 and blue starts row 1, so red becomes 1 and blue 2; a scan by columns would
      // meet blue first. The second red, at 640 + 5 = 645, reuses 1, and green in the last pixel
      // becomes 3.
      s.Set(639, 0, red);
      s.Set(0, 1, blue);
      s.Set(5, 1, red);
      s.Set(639, 399, green);
      const Result r = Convert(s.Pixels());
      ASSERT_EQ(r.status, MAKI_OK);
      const uint8_t want_palette[MAKI_COLORS][3] = {{0x80, 0x80, 0x80}, {0xFF, 0, 0}, {0, 0, 0xFF},
                                                    {0, 0xFF, 0}};
      EXPECT_EQ(std::memcmp(r.palette, want_palette, sizeof want_palette), 0);
      EXPECT_EQ(r.indexes[0], 0);
      EXPECT_EQ(r.indexes[639], 1);
      EXPECT_EQ(r.indexes[640], 2);
      EXPECT_EQ(r.indexes[645], 1);
      EXPECT_EQ(r.indexes[640 * 400 - 1], 3);
      EXPECT_EQ(r.indexes[640 * 400 - 2], 0);
      // Success leaves the position alone.
      EXPECT_EQ(r.x, 7777u);
    }
  }
  // An indexed picture of more than 16 entries is taken by its colours:
  // entries of one colour share an index, unused entries take none.
  Source s(MAKI_FORMAT_INDEX8, 0);
  // Index 200 covers the picture, so its grey becomes index 0 however high its entry is.
  std::fill(s.data.begin(), s.data.end(), 200);
  s.palette.assign(256, Rgb{1, 2, 3});
  s.palette[200] = grey;
  s.palette[7] = red;
  s.palette[8] = red;
  // Pixel (10, 10) is index 10 * 640 + 10 = 6410. Entries 8 and 7 are both red, so this pixel and
  // the next must both get 1.
  s.Set(10, 10, Rgb{8});
  s.Set(11, 10, Rgb{7});
  const Result r = Convert(s.Pixels());
  ASSERT_EQ(r.status, MAKI_OK);
  const uint8_t want_palette[MAKI_COLORS][3] = {{0x80, 0x80, 0x80}, {0xFF, 0, 0}};
  EXPECT_EQ(std::memcmp(r.palette, want_palette, sizeof want_palette), 0);
  EXPECT_EQ(r.indexes[6410], 1);
  EXPECT_EQ(r.indexes[6411], 1);
}

// A palette of at most 16 entries stays as it is, duplicates and unused
// entries included; entries past it are black.
TEST(MakiIndexesFromPixels, AShortPaletteIsKept) {
  // The two padding bytes hold 0xEE, an index far past three entries, so reading them as pixels
  // would end in a refusal.
  Source s(MAKI_FORMAT_INDEX8, 2);
  s.palette = {{9, 9, 9}, {1, 1, 1}, {9, 9, 9}};
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Even columns use entry 2 and odd ones entry 0. Numbering by first appearance would turn the
    // first pixel into 0, so the 2 expected there proves the indexes are kept.
    for (uint32_t x = 0; x < kWidth; ++x) s.Set(x, y, Rgb{uint8_t(x % 2 == 0 ? 2 : 0)});
  }
  const Result r = Convert(s.Pixels());
  ASSERT_EQ(r.status, MAKI_OK);
  const uint8_t want_palette[MAKI_COLORS][3] = {{9, 9, 9}, {1, 1, 1}, {9, 9, 9}};
  EXPECT_EQ(std::memcmp(r.palette, want_palette, sizeof want_palette), 0);
  EXPECT_EQ(r.indexes[0], 2);
  EXPECT_EQ(r.indexes[641], 0);
}

TEST(MakiIndexesFromPixels, RefusesNamingTheFirstPixelInTheWay) {
  // Gives `count` colours in all: the black background is the first, and each i adds one at column
  // i. With 17, the last comes at i = 16, hence x = 16 in the start row. Red is a single byte, so
  // `count` must not pass 256.
  const auto colours = [](maki_format format, size_t count, uint32_t start_row) {
    Source s = Source::Filled(format, Rgb{0, 0, 0});
    for (size_t i = 1; i < count; ++i) {
      s.Set(uint32_t(i % 640), start_row + uint32_t(i / 640), Rgb{uint8_t(i), 0, 0});
    }
    return s;
  };
  struct Case {
    const char* what;
    Source source;
    maki_status want;
    uint32_t x, y;
  };
  std::vector<Case> cases;
  cases.push_back({"17 colours in RGB", colours(MAKI_FORMAT_RGB8, 17, 3), MAKI_TOO_MANY_COLORS, 16, 3});
  cases.push_back({"16 colours in RGB are fine", colours(MAKI_FORMAT_RGB8, 16, 3), MAKI_OK, 7777, 7777});
  {
    Source s = colours(MAKI_FORMAT_RGBA8, 17, 399);
    // The pixel stays black, so its alpha is the only thing wrong with it, and row 200 comes well
    // before the colours in row 399.
    s.Set(300, 200, Rgb{0, 0, 0}, 254);
    cases.push_back({"alpha 254 before the 17th colour", s, MAKI_NOT_OPAQUE, 300, 200});
    Source late = colours(MAKI_FORMAT_RGBA8, 17, 100);
    late.Set(0, 399, Rgb{0, 0, 0}, 0);
    cases.push_back({"the 17th colour before a transparent pixel", late, MAKI_TOO_MANY_COLORS, 16, 100});
  }
  {
    Source s(MAKI_FORMAT_INDEX8, 0);
    std::fill(s.data.begin(), s.data.end(), 0);
    s.palette = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    // Four entries allow indexes 0 to 3, so 4 is the first one out of range.
    s.Set(5, 6, Rgb{4});
    cases.push_back({"an index past a short palette", s, MAKI_BAD_INDEX, 5, 6});
    Source wide = s;
    // Twenty entries exceed 16, so this takes the path that goes by colours, where 20 is the first
    // bad index. The earlier 4 at (5, 6) is now in range and is put back to 0.
    wide.palette.resize(20);
    wide.Set(5, 6, Rgb{0});
    wide.Set(639, 398, Rgb{20});
    cases.push_back({"an index past a long palette", wide, MAKI_BAD_INDEX, 639, 398});
    Source many = s;
    many.palette.resize(256);
    for (size_t i = 0; i < 256; ++i) many.palette[i] = {uint8_t(i), 0, 0};
    // Index 0 and the 4 still at (5, 6) make two colours before row 9. There i = 0 to 2 add three
    // more, i = 3 repeats index 4, and from i = 4 on each pixel brings colour number i + 2. The
    // 17th therefore comes at i = 15, x = 450.
    for (uint32_t i = 0; i < 17; ++i) many.Set(i * 30, 9, Rgb{uint8_t(i + 1)});
    cases.push_back({"17 colours in a long palette", many, MAKI_TOO_MANY_COLORS, 15 * 30, 9});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Convert(c.source.Pixels());
    EXPECT_EQ(r.status, c.want);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    if (c.want != MAKI_OK) {
      EXPECT_TRUE(Untouched(r));
    }
  }
}

TEST(MakiIndexesFromPixels, RefusesArgumentsSizesAndShortBuffers) {
  Source rgb = Source::Filled(MAKI_FORMAT_RGB8, Rgb{1, 2, 3});
  Source indexed(MAKI_FORMAT_INDEX8, 0);
  std::fill(indexed.data.begin(), indexed.data.end(), 0);
  indexed.palette = {{1, 2, 3}};
  struct Case {
    const char* what;
    const Source* source;
    // Changes one field of an otherwise valid description, so the expected status can be put down
    // to that field. A stride of 1919 is one under 640 * 3, and SIZE_MAX / 2 times 400 rows
    // overflows size_t.
    void (*spoil)(maki_pixels*);
    maki_status want;
  } cases[] = {
      {"an unknown struct size", &rgb, [](maki_pixels* p) { p->struct_size -= 1; }, MAKI_BAD_ARGUMENT},
      {"no struct size", &rgb, [](maki_pixels* p) { p->struct_size = 0; }, MAKI_BAD_ARGUMENT},
      {"no data", &rgb, [](maki_pixels* p) { p->data = nullptr; }, MAKI_BAD_ARGUMENT},
      {"packed pixels", &rgb, [](maki_pixels* p) { p->format = MAKI_FORMAT_PACKED4; }, MAKI_BAD_ARGUMENT},
      {"BGRA", &rgb, [](maki_pixels* p) { p->format = MAKI_FORMAT_BGRA8; }, MAKI_BAD_ARGUMENT},
      {"format 99", &rgb, [](maki_pixels* p) { p->format = static_cast<maki_format>(99); }, MAKI_BAD_ARGUMENT},
      {"indexes without a palette", &indexed, [](maki_pixels* p) { p->palette = nullptr; }, MAKI_BAD_ARGUMENT},
      {"a palette of no entries", &indexed, [](maki_pixels* p) { p->palette_colors = 0; }, MAKI_BAD_ARGUMENT},
      {"a palette of 257 entries", &indexed, [](maki_pixels* p) { p->palette_colors = 257; }, MAKI_BAD_ARGUMENT},
      {"641 x 400", &rgb, [](maki_pixels* p) { p->width = 641; }, MAKI_BAD_SIZE},
      {"640 x 200", &rgb, [](maki_pixels* p) { p->height = 200; }, MAKI_BAD_SIZE},
      {"0 x 0", &indexed, [](maki_pixels* p) { p->width = p->height = 0; }, MAKI_BAD_SIZE},
      {"a stride under a row", &rgb, [](maki_pixels* p) { p->stride = 1919; }, MAKI_BAD_ARGUMENT},
      {"one byte short", &rgb, [](maki_pixels* p) { p->data_size -= 1; }, MAKI_TRUNCATED},
      {"a stride past any buffer", &rgb, [](maki_pixels* p) { p->stride = SIZE_MAX / 2; }, MAKI_TRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Described afresh for each case, so one case's change does not carry over into the next.
    maki_pixels pixels = c.source->Pixels();
    c.spoil(&pixels);
    const Result r = Convert(pixels);
    EXPECT_EQ(r.status, c.want);
    EXPECT_TRUE(Untouched(r));
    // These refusals concern the description and not a pixel, so no position is reported.
    EXPECT_EQ(r.x, 7777u);
  }
  // The caller's buffers.
  const maki_pixels pixels = rgb.Pixels();
  std::vector<uint8_t> indexes(kWidth * kHeight, 0xCC);
  uint8_t palette[MAKI_COLORS][3];
  EXPECT_EQ(maki_indexes_from_pixels(&pixels, indexes.data(), indexes.size() - 1, palette, nullptr,
                                     nullptr),
            MAKI_BUFFER_TOO_SMALL);
  EXPECT_EQ(indexes, std::vector<uint8_t>(kWidth * kHeight, 0xCC));
  EXPECT_EQ(maki_indexes_from_pixels(nullptr, indexes.data(), indexes.size(), palette, nullptr, nullptr),
            MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_indexes_from_pixels(&pixels, nullptr, indexes.size(), palette, nullptr, nullptr),
            MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_indexes_from_pixels(&pixels, indexes.data(), indexes.size(), nullptr, nullptr, nullptr),
            MAKI_BAD_ARGUMENT);
  // The same arguments succeed once nothing is missing, which ties each refusal above to the one
  // argument it changed. It also shows that the position pointers may be null.
  EXPECT_EQ(maki_indexes_from_pixels(&pixels, indexes.data(), indexes.size(), palette, nullptr, nullptr),
            MAKI_OK);
}

}  // namespace
