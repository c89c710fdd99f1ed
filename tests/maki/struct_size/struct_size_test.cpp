// struct_size: every call refuses a size it does not know, writing
// nothing, and serves the sizes it knows. Built twice: against the library
// as it is, and (MKI_GROWN_LIBRARY) as a program built with this header
// against a library whose every struct has one more field, beside a
// program built with that later header.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"
#include "tests/common/read_file.h"
#ifdef MKI_GROWN_LIBRARY
#include "tests/maki/struct_size/grown_caller.h"
#endif

namespace {

constexpr uint8_t kGuard = 0xA5;

std::vector<uint8_t> Fixture() {
  return test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
}

// A struct of this header's at the start of a guarded block, its size as
// given; the bytes past sizeof(Struct) must stay as they were.
template <typename Struct>
struct Guarded {
  std::vector<uint8_t> block = std::vector<uint8_t>(sizeof(Struct) + 64, kGuard);
  Struct* get() { return reinterpret_cast<Struct*>(block.data()); }
  explicit Guarded(size_t size) {
    std::memset(block.data(), 0, sizeof(Struct));
    get()->struct_size = size;
  }
  bool TailUntouched() const {
    for (size_t i = sizeof(Struct); i < block.size(); ++i) {
      if (block[i] != kGuard) return false;
    }
    return true;
  }
};

// Everything a 1.0 program does: its info, a decode with its options, the
// indexes of its pixels and an encode of its picture, which gives the
// committed file back.
TEST(MakiStructSize, AProgramOfThisHeaderIsServed) {
  const std::vector<uint8_t> file = Fixture();
  Guarded<maki_info> info(sizeof(maki_info));
  ASSERT_EQ(maki_get_info(file.data(), file.size(), info.get()), MAKI_OK);
  EXPECT_TRUE(info.TailUntouched());
  EXPECT_EQ(info.get()->struct_size, sizeof(maki_info));
  EXPECT_EQ(info.get()->width, MAKI_WIDTH);
  EXPECT_TRUE(info.get()->complete);

  std::vector<uint8_t> decoded(MAKI_WIDTH * MAKI_HEIGHT);
  Guarded<maki_decode_options> options(sizeof(maki_decode_options));
  options.get()->format = MAKI_FORMAT_INDEX8;
  ASSERT_EQ(maki_decode(file.data(), file.size(), decoded.data(), decoded.size(), options.get()),
            MAKI_OK);

  Guarded<maki_pixels> pixels(sizeof(maki_pixels));
  pixels.get()->format = MAKI_FORMAT_INDEX8;
  pixels.get()->width = MAKI_WIDTH;
  pixels.get()->height = MAKI_HEIGHT;
  pixels.get()->data = decoded.data();
  pixels.get()->data_size = decoded.size();
  pixels.get()->palette = info.get()->palette;
  pixels.get()->palette_colors = MAKI_COLORS;
  std::vector<uint8_t> indexes(MAKI_WIDTH * MAKI_HEIGHT);
  Guarded<maki_picture> picture(sizeof(maki_picture));
  ASSERT_EQ(maki_indexes_from_pixels(pixels.get(), indexes.data(), indexes.size(),
                                     picture.get()->palette, nullptr, nullptr),
            MAKI_OK);
  picture.get()->indexes = indexes.data();
  picture.get()->variant = info.get()->variant;
  picture.get()->text = reinterpret_cast<const char*>(info.get()->text);
  picture.get()->text_length = info.get()->text_length;
  std::vector<uint8_t> out(MAKI_MAX_PICTURE_BYTES);
  size_t written = 0;
  ASSERT_EQ(maki_encode(picture.get(), out.data(), out.size(), &written), MAKI_OK);
  out.resize(written);
  EXPECT_TRUE(out == file);
}

// Sizes no library serves: none, one byte short or over, and past the
// later struct; each call answers MAKI_BAD_ARGUMENT and writes nothing.
TEST(MakiStructSize, UnknownSizesAreRefused) {
  const std::vector<uint8_t> file = Fixture();
#ifdef MKI_GROWN_LIBRARY
  const size_t later = grown_info_size() - sizeof(maki_info);
#else
  const size_t later = 0;
#endif
  for (const size_t delta : {size_t{0} - 1, size_t{1}, later + 8, later + 64}) {
    for (const bool none : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size + " << static_cast<long long>(delta) << (none ? ", or 0" : ""));
      const auto size = [&](size_t real) { return none ? 0 : real + delta; };

      Guarded<maki_info> info(size(sizeof(maki_info)));
      const std::vector<uint8_t> before = info.block;
      EXPECT_EQ(maki_get_info(file.data(), file.size(), info.get()), MAKI_BAD_ARGUMENT);
      EXPECT_TRUE(info.block == before);

      std::vector<uint8_t> out(MAKI_WIDTH * MAKI_HEIGHT, 0xCC);
      Guarded<maki_decode_options> options(size(sizeof(maki_decode_options)));
      EXPECT_EQ(maki_decode(file.data(), file.size(), out.data(), out.size(), options.get()),
                MAKI_BAD_ARGUMENT);
      EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xCC));

      Guarded<maki_picture> picture(size(sizeof(maki_picture)));
      picture.get()->indexes = out.data();
      picture.get()->variant = 'A';
      size_t length = 123;
      EXPECT_EQ(maki_encoded_size(picture.get(), &length), MAKI_BAD_ARGUMENT);
      EXPECT_EQ(length, 0u);
      std::vector<uint8_t> encoded(MAKI_MAX_PICTURE_BYTES, 0xCC);
      EXPECT_EQ(maki_encode(picture.get(), encoded.data(), encoded.size(), &length),
                MAKI_BAD_ARGUMENT);
      EXPECT_EQ(encoded, std::vector<uint8_t>(encoded.size(), 0xCC));

      Guarded<maki_pixels> pixels(size(sizeof(maki_pixels)));
      pixels.get()->format = MAKI_FORMAT_INDEX8;
      pixels.get()->width = MAKI_WIDTH;
      pixels.get()->height = MAKI_HEIGHT;
      pixels.get()->data = out.data();
      pixels.get()->data_size = out.size();
      uint8_t palette[MAKI_COLORS][3] = {};
      pixels.get()->palette = palette;
      pixels.get()->palette_colors = MAKI_COLORS;
      std::vector<uint8_t> indexes(out.size(), 0xCC);
      EXPECT_EQ(maki_indexes_from_pixels(pixels.get(), indexes.data(), indexes.size(), palette,
                                         nullptr, nullptr),
                MAKI_BAD_ARGUMENT);
      EXPECT_EQ(indexes, std::vector<uint8_t>(indexes.size(), 0xCC));
    }
  }
  // The decode's options may be left out altogether.
  std::vector<uint8_t> out(MAKI_WIDTH * MAKI_HEIGHT / 2);
  EXPECT_EQ(maki_decode(file.data(), file.size(), out.data(), out.size(), nullptr), MAKI_OK);
}

#ifdef MKI_GROWN_LIBRARY
// The later library serves the later program too: its larger structs are
// read and filled whole.
TEST(MakiStructSize, TheLaterLibraryServesALaterProgram) {
  EXPECT_GT(grown_info_size(), sizeof(maki_info));
  EXPECT_GT(grown_options_size(), sizeof(maki_decode_options));
  EXPECT_GT(grown_picture_size(), sizeof(maki_picture));
  EXPECT_GT(grown_pixels_size(), sizeof(maki_pixels));
  const std::vector<uint8_t> file = Fixture();
  int status = -1;
  EXPECT_TRUE(grown_get_info(file.data(), file.size(), &status));
  EXPECT_EQ(status, MAKI_OK);

  std::vector<uint8_t> later(MAKI_WIDTH * MAKI_HEIGHT), now(MAKI_WIDTH * MAKI_HEIGHT);
  EXPECT_EQ(grown_decode(file.data(), file.size(), later.data(), later.size()), MAKI_OK);
  maki_decode_options options = {};
  options.struct_size = sizeof options;
  options.format = MAKI_FORMAT_INDEX8;
  ASSERT_EQ(maki_decode(file.data(), file.size(), now.data(), now.size(), &options), MAKI_OK);
  EXPECT_TRUE(later == now);
}
#endif

}  // namespace
