// maki_encoded_size and maki_encode: the same file whatever the stride, a
// round trip through maki_decode, and each refusal with nothing written.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"
#include "tests/maki/drawn_pictures.h"

namespace {

// The C form of a drawn picture, its indexes `stride` bytes a row (the
// padding holds 0xEE, which is no colour index and must not be looked at).
struct CPicture {
  std::vector<uint8_t> indexes;
  // `picture.indexes` points into this vector. Moving a CPicture keeps that pointer good, while a
  // copy would still point at the source's buffer.
  maki_picture picture;
};

// Copies the indexes but borrows the header text from `drawn`, which must therefore outlive the
// result.
CPicture ToC(const drawn::Picture& drawn, size_t stride) {
  const size_t step = stride == 0 ? 640 : stride;
  CPicture c = {std::vector<uint8_t>(400 * step, 0xEE), drawn::EncoderInput(drawn)};
  for (size_t y = 0; y < 400; ++y) {
    std::memcpy(c.indexes.data() + y * step, drawn.indexes.data() + y * 640, 640);
  }
  c.picture.indexes = c.indexes.data();
  // The raw stride goes in, so 0 reaches the library as 0 although the rows were laid 640 apart.
  c.picture.stride = stride;
  return c;
}

TEST(MakiEncode, WritesOneFileWhateverTheStrideAndDecodesBack) {
  for (const auto& [drawn, stride] :
       std::vector<std::pair<drawn::Picture, size_t>>{{drawn::Gradient(), 0},
                                                           {drawn::Pattern(), 641},
                                                           {drawn::Flat(), 0},
                                                           {drawn::Gradient(), 640}}) {
    SCOPED_TRACE(drawn.header_text);
    const CPicture c = ToC(drawn, stride);
    // drawn::Encode runs the same encoder with the stride left at 0, so this compares one stride
    // with another; the decoding further down is what shows that the bytes are right.
    const std::vector<uint8_t> want = drawn::Encode(drawn).file;
    size_t size = 0;
    ASSERT_EQ(maki_encoded_size(&c.picture, &size), MAKI_OK);
    EXPECT_EQ(size, want.size());
    // One guard byte sits past the capacity given to maki_encode. It must still be 0xAB
    // afterwards, and is dropped before the files are compared.
    std::vector<uint8_t> file(size + 1, 0xAB);
    size_t written = 0;
    ASSERT_EQ(maki_encode(&c.picture, file.data(), size, &written), MAKI_OK);
    EXPECT_EQ(written, size);
    EXPECT_EQ(file.back(), 0xAB);
    file.pop_back();
    EXPECT_EQ(file, want);

    std::vector<uint8_t> indexes(640 * 400);
    maki_decode_options options = {};
    options.struct_size = sizeof options;
    options.format = MAKI_FORMAT_INDEX8;
    ASSERT_EQ(maki_decode(file.data(), file.size(), indexes.data(), indexes.size(), &options),
              MAKI_OK);
    EXPECT_EQ(indexes, drawn.indexes);
    maki_info info = {};
    info.struct_size = sizeof info;
    ASSERT_EQ(maki_get_info(file.data(), file.size(), &info), MAKI_OK);
    EXPECT_EQ(std::memcmp(info.palette, c.picture.palette, sizeof info.palette), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.text)), drawn.header_text);
    EXPECT_EQ(info.x_density, drawn.double_width ? 2 : 1);
  }
}

TEST(MakiEncode, RefusesWholeAndWritesNothing) {
  const drawn::Picture drawn = drawn::Gradient();
  // Each case spoils one field or pixel group of a picture that otherwise encodes, and both calls
  // must give the same status. The 16 goes to byte 640 * 399 + 639 = 255999, the last pixel, so a
  // check that stops early would miss it.
  struct Case {
    const char* what;
    void (*spoil)(CPicture*);
    maki_status want;
  } cases[] = {
      {"an index of 16", [](CPicture* c) { c->indexes[640 * 399 + 639] = 16; }, MAKI_BAD_INDEX},
      {"variant C", [](CPicture* c) { c->picture.variant = 'C'; }, MAKI_BAD_VARIANT},
      {"variant a", [](CPicture* c) { c->picture.variant = 'a'; }, MAKI_BAD_VARIANT},
      {"24 bytes of text", [](CPicture* c) {
         c->picture.text = "twenty-four bytes of txt";
         c->picture.text_length = 24;
       }, MAKI_TEXT_TOO_LONG},
      {"a stride under 640", [](CPicture* c) { c->picture.stride = 639; }, MAKI_BAD_ARGUMENT},
      {"no indexes", [](CPicture* c) { c->picture.indexes = nullptr; }, MAKI_BAD_ARGUMENT},
      {"a null text with a length", [](CPicture* c) {
         c->picture.text = nullptr;
         c->picture.text_length = 3;
       }, MAKI_BAD_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made afresh for each case, so one spoiling never carries into the next.
    CPicture spoilt = ToC(drawn, 0);
    c.spoil(&spoilt);
    // Starts at 123 so that the refusal must store the 0 itself.
    size_t size = 123;
    EXPECT_EQ(maki_encoded_size(&spoilt.picture, &size), c.want);
    EXPECT_EQ(size, 0u);
    // Room for the largest picture, so a lack of space cannot be the cause of the refusal.
    std::vector<uint8_t> out(MAKI_MAX_PICTURE_BYTES, 0xAB);
    size_t written = 123;
    EXPECT_EQ(maki_encode(&spoilt.picture, out.data(), out.size(), &written), c.want);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(out, std::vector<uint8_t>(MAKI_MAX_PICTURE_BYTES, 0xAB));
  }

  // One byte short of the file: nothing written either.
  const CPicture c = ToC(drawn, 0);
  size_t size = 0;
  ASSERT_EQ(maki_encoded_size(&c.picture, &size), MAKI_OK);
  std::vector<uint8_t> out(size, 0xAB);
  size_t written = 123;
  // The buffer really holds `size` bytes but the call is told one fewer, so a partly written file
  // would show in the 0xAB fill.
  EXPECT_EQ(maki_encode(&c.picture, out.data(), size - 1, &written), MAKI_BUFFER_TOO_SMALL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(out, std::vector<uint8_t>(size, 0xAB));
  EXPECT_EQ(maki_encoded_size(nullptr, &size), MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_encoded_size(&c.picture, nullptr), MAKI_BAD_ARGUMENT);
  // A null buffer with capacity 0 is a bad argument, not a way to ask for the size.
  EXPECT_EQ(maki_encode(&c.picture, nullptr, 0, &written), MAKI_BAD_ARGUMENT);
  EXPECT_EQ(maki_encode(&c.picture, out.data(), size, nullptr), MAKI_BAD_ARGUMENT);
}

}  // namespace
