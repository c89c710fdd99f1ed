/*
 * Checks how PixelAccessor converts samples between bit depths and moves them to and from a
 * PixelSource. The Scale tests pin the arithmetic that the later expectations build on. GetSample
 * and GetChannel go through the source's Pixel call, with ToColor for indirect pixels, while
 * ReadSample and WriteSample work on the bytes of a row. A RecordingSource supplies the answers
 * and logs the calls, so the tests check which questions were asked as well as the results.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dib/pixel_source.h"
#include "tests/module/dib/recording_source.h"

namespace dib_test {
namespace {

// Unsigned parameters let the tables write full 32-bit channel values directly; the casts carry
// them into the signed fields.
ColorSample Sample(uint32_t c0, uint32_t c1, uint32_t c2, int32_t bits) {
  return ColorSample{static_cast<int32_t>(c0), static_cast<int32_t>(c1),
                     static_cast<int32_t>(c2), bits};
}

TEST(PixelAccessorSetChannelBits, BytesPerChannelAndPixel) {
  // The expected sizes fit (bits + 7) / 8 rounded down, with 3 raised to 4: 17 bits give 24 / 8 =
  // 3, hence 4, and -8 bits give -1 / 8, hence -1.
  struct Case {
    int32_t bits, channel_bytes;
  };
  // 17 to 24 bits take 4 bytes, not 3; the quotient rounds down below zero too.
  const Case cases[] = {{1, 1},   {8, 1},   {9, 2},   {12, 2}, {16, 2},  {17, 4},
                        {24, 4},  {25, 4},  {32, 4},  {0, 0},  {-1, 0},  {-8, -1},
                        {-16, -2}, {33, 5}, {41, 6}};
  for (const Case& c : cases) {
    // The null source shows that the size depends on the bits alone, and 99 is a value no case
    // expects, so a field left unset would show.
    PixelAccessor accessor{nullptr, 99};
    EXPECT_EQ(accessor.SetChannelBits(c.bits), 3 * c.channel_bytes) << c.bits << " bits";
    EXPECT_EQ(accessor.channel_bytes, c.channel_bytes) << c.bits << " bits";
  }
}

// Each case scales one value, placed in each channel in turn with zeros in
// the others; targets of 24 and 32 bits are exact, and 32-bit channels are
// bit patterns (4294967295 is stored as -1), down to 1 bit keeping the top one.
TEST(PixelAccessorScale, ScalesEachChannelBetweenDepths) {
  struct Case {
    uint32_t value;
    int32_t from, to;
    uint32_t result;
  };
  // Widening multiplies by the ratio of the two maxima and rounds down: 16 from 5 to 8 bits is 16
  // × 255 / 31 = 131.6, so 131. Narrowing keeps the top bits instead: 200 from 8 to 4 bits is 200
  // >> 4 = 12, where the ratio would give 11.
  const Case cases[] = {
      {15, 4, 8, 255},          {7, 4, 8, 119},           {0, 4, 8, 0},
      {16, 5, 8, 131},          {1, 2, 8, 85},            {2, 2, 8, 170},
      {3, 2, 8, 255},           {1, 1, 8, 255},           {200, 8, 4, 12},
      {255, 8, 16, 65535},      {65535, 16, 8, 255},      {100, 8, 8, 100},
      {128, 8, 1, 1},           {127, 8, 1, 0},           {255, 8, 24, 16777215},
      {1, 16, 24, 256},         {255, 8, 32, 4294967295}, {128, 8, 32, 2155905152},
      {16, 5, 32, 2216757313},  {1, 31, 32, 2},           {65535, 16, 32, 4294967295},
      {4294967295, 32, 8, 255}, {2147483648, 32, 16, 32768}, {4294967295, 32, 0, 0},
      {2147483648, 32, 1, 1},   {2147483647, 32, 1, 0},   {4294967295, 32, 1, 1},
  };
  RecordingSource source(8);
  const PixelAccessor accessor{&source, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " from " << c.from << " to " << c.to);
    const ColorSample in[3] = {Sample(c.value, 0, 0, c.from), Sample(0, c.value, 0, c.from),
                               Sample(0, 0, c.value, c.from)};
    const ColorSample out[3] = {Sample(c.result, 0, 0, c.to), Sample(0, c.result, 0, c.to),
                                Sample(0, 0, c.result, c.to)};
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_EQ(accessor.Scale(in[channel], c.to), out[channel]);
    }
  }
}

TEST(PixelAccessorScale, TargetIsTheSourcesAnswer) {
  RecordingSource source(8);
  source.AnswerDepth(4, 16);
  const PixelAccessor accessor{&source, 0};
  // The request equals the sample's own 4 bits, yet the source's answer of 16 decides, so 1
  // becomes 1 × 65535 / 15 = 4369.
  EXPECT_EQ(accessor.Scale(Sample(15, 0, 1, 4), 4), Sample(65535, 0, 4369, 16));
}

// No bits to widen from, or a target wider than a channel: the sample comes
// back as it went in, its `bits` telling that it was not scaled.
TEST(PixelAccessorScale, UnscalableSamplesComeBackUnchanged) {
  struct Case {
    ColorSample sample;
    int32_t to;
  };
  const Case cases[] = {{Sample(1, 2, 3, 0), 8},
                        {Sample(1, 2, 3, -3), 8},
                        {Sample(0, 0, 0, 0), 1},
                        {Sample(255, 1, 0, 8), 33},
                        {Sample(255, 1, 0, 8), 64}};
  RecordingSource source(8);
  const PixelAccessor accessor{&source, 0};
  for (const Case& c : cases) {
    EXPECT_EQ(accessor.Scale(c.sample, c.to), c.sample) << "to " << c.to;
  }
}

// The recorded calls other than Depth, and that Depth was asked only about
// the request and the source's answers to it.
void ExpectCalls(const RecordingSource& source, const std::vector<Call>& calls,
                 const std::vector<int32_t>& allowed_depths) {
  EXPECT_EQ(source.calls, calls);
  // How often Depth is asked is left free; only the values asked about are limited.
  for (int32_t request : source.depth_requests) {
    EXPECT_NE(std::find(allowed_depths.begin(), allowed_depths.end(), request),
              allowed_depths.end())
        << "Depth asked for " << request;
  }
}

TEST(PixelAccessorGetSample, DirectPixelIsScaledWithoutToColor) {
  RecordingSource source(4);
  source.pixel = RawPixel{15, 7, 0, 4, 0};
  // Differs from the direct pixel on purpose: resolved through ToColor, the result would be 255 in
  // all three channels.
  source.to_color = Sample(1, 1, 1, 1);
  const PixelAccessor accessor{&source, 0};
  EXPECT_EQ(accessor.GetSample(2, 3, 8), Sample(255, 119, 0, 8));
  ExpectCalls(source, {PixelCall(2, 3, 8)}, {8});
}

TEST(PixelAccessorGetSample, IndirectPixelIsResolvedByToColorThenScaled) {
  RecordingSource source(8);
  // The last field is nonzero, which makes the pixel indirect. Its channels would all scale to
  // 255, so 255, 170, 85 can come only from the ToColor answer, 3, 2, 1 at 2 bits, times 85.
  source.pixel = RawPixel{15, 15, 15, 4, 7};
  source.to_color = Sample(3, 2, 1, 2);
  const PixelAccessor accessor{&source, 0};
  EXPECT_EQ(accessor.GetSample(5, 1, 8), Sample(255, 170, 85, 8));
  ExpectCalls(source, {PixelCall(5, 1, 8), ToColorCall()}, {8});
  // ToColor must receive the pixel as the source gave it, still at 4 bits, because scaling comes
  // after resolving.
  const RawPixel& passed = source.to_color_argument;
  EXPECT_EQ(passed.channel0, 15);
  EXPECT_EQ(passed.bits, 4);
  EXPECT_EQ(passed.indirect, 7);
}

// The source is asked at the requested depth and scales to its own answer.
TEST(PixelAccessorGetSample, ScalesToTheSourcesAnswerForTheRequest) {
  RecordingSource source(8);
  source.AnswerDepth(4, 16);
  source.pixel = RawPixel{255, 0, 128, 8, 0};
  const PixelAccessor accessor{&source, 0};
  EXPECT_EQ(accessor.GetSample(0, 0, 4), Sample(65535, 0, 32896, 16));
  // Pixel sees the original request, 4. Depth may also be asked about 16, since an answer given to
  // it comes back unchanged.
  ExpectCalls(source, {PixelCall(0, 0, 4)}, {4, 16});
}

TEST(PixelAccessorGetChannel, PicksOneChannelOrAnswersZeroUnasked) {
  struct Case {
    uint32_t channel;
    int32_t value;
  };
  // The two large values would be negative as signed numbers, so a signed range check would let
  // them through.
  const Case cases[] = {{0, 255}, {1, 119}, {2, 17}, {3, 0}, {0x80000000u, 0}, {0xFFFFFFFFu, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channel);
    // A new source for each case keeps its log free of earlier calls.
    RecordingSource source(4);
    source.pixel = RawPixel{15, 7, 1, 4, 0};
    const PixelAccessor accessor{&source, 0};
    EXPECT_EQ(accessor.GetChannel(1, 2, c.channel, 8), c.value);
    if (c.channel > 2) {
      EXPECT_TRUE(source.calls.empty());
      EXPECT_TRUE(source.depth_requests.empty());
    } else {
      ExpectCalls(source, {PixelCall(1, 2, 8)}, {8});
    }
  }
}

// Three rows of three pixels; every byte not of pixel 1 in row 2 is a decoy.
class PixelRowsTest : public testing::Test {
 protected:
  static constexpr uint8_t kDecoy = 0xA5;

  // SetChannelBits must run before MakeRows, because the row length comes from the pixel size: 9
  // bytes at 8 bits, 36 at 32. The accessor is pointed at the new source straight after reset
  // destroys the old one.
  void MakeSource(int32_t own_bits) {
    source_.reset(new RecordingSource(own_bits));
    accessor_.source = source_.get();
    const int32_t pixel_bytes = accessor_.SetChannelBits(own_bits);
    source_->MakeRows(3, static_cast<size_t>(3 * pixel_bytes), kDecoy);
  }
  // Pixel 1 of row 2: its 3 x channel_bytes bytes.
  uint8_t* TargetPixel() { return source_->rows[2].data() + 3 * accessor_.channel_bytes; }

  // Owns the source; the accessor holds only a plain pointer to it, null until MakeSource runs.
  std::unique_ptr<RecordingSource> source_;
  PixelAccessor accessor_{nullptr, 0};
};

TEST_F(PixelRowsTest, ReadSampleScalesUpNeverDown) {
  struct Case {
    int32_t own_bits;
    std::vector<uint8_t> stored;  // pixel 1 of row 2, little-endian channels
    int32_t request;
    ColorSample expected;
  };
  // A request below the source's own depth returns the stored values at that depth. In the last
  // case 24-bit channels fill 4 bytes each, and 0x800000 widens to 2147483775, the fraction
  // dropped.
  const Case cases[] = {
      {8, {0xFF, 0x80, 0x01}, 4, Sample(255, 128, 1, 8)},
      {8, {0xFF, 0x80, 0x01}, 8, Sample(255, 128, 1, 8)},
      {8, {0xFF, 0x80, 0x01}, 16, Sample(65535, 32896, 257, 16)},
      {16, {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00}, 8, Sample(0x1234, 0xFFFF, 1, 16)},
      {16, {0x34, 0x12, 0xFF, 0xFF, 0x01, 0x00}, 32, Sample(305402420, 4294967295, 65537, 32)},
      {32, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00}, 8,
       Sample(0xFFFFFFFF, 0x80000000, 1, 32)},
      {24, {0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x80, 0x00, 0x01, 0x00, 0x00, 0x00}, 32,
       Sample(0xFFFFFFFF, 2147483775, 256, 32)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.own_bits << "-bit source asked for " << c.request);
    MakeSource(c.own_bits);
    // Guards the copy below: the stored bytes must fill exactly one pixel, or they would spill
    // into its neighbour.
    ASSERT_EQ(c.stored.size(), static_cast<size_t>(3 * accessor_.channel_bytes));
    std::memcpy(TargetPixel(), c.stored.data(), c.stored.size());
    EXPECT_EQ(accessor_.ReadSample(1, 2, c.request), c.expected);
    EXPECT_EQ(source_->calls, std::vector<Call>{RowCall(2)});
  }
}

TEST_F(PixelRowsTest, ReadSampleOfUnknownLayoutReadsNothing) {
  for (int32_t channel_bytes : {0, 3, 5, -1}) {
    SCOPED_TRACE(channel_bytes);
    MakeSource(8);
    // Set after MakeSource, which would overwrite it with 1.
    accessor_.channel_bytes = channel_bytes;
    // The empty sample carries the source's own 8 bits, not the 16 requested, and no row is
    // fetched.
    EXPECT_EQ(accessor_.ReadSample(1, 2, 16), Sample(0, 0, 0, 8));
    EXPECT_TRUE(source_->calls.empty());
  }
}

TEST_F(PixelRowsTest, WriteSampleStoresAtTheSourcesOwnDepth) {
  struct Case {
    int32_t own_bits;
    ColorSample sample;
    std::vector<uint8_t> stored;
  };
  // Narrowing drops low bits without rounding, so 0x00FF at 16 bits becomes 0x00 at 8. Widening
  // repeats the byte, so 1 becomes 0x0101 at 16 bits. A 4-bit channel still takes a whole byte.
  const Case cases[] = {
      {4, Sample(0xFF, 0x80, 0x0F, 8), {0x0F, 0x08, 0x00}},
      {8, Sample(0xABCD, 0x0100, 0x00FF, 16), {0xAB, 0x01, 0x00}},
      {16, Sample(255, 1, 0, 8), {0xFF, 0xFF, 0x01, 0x01, 0x00, 0x00}},
      {32, Sample(255, 1, 0x80, 8),
       {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01, 0x01, 0x01, 0x80, 0x80, 0x80, 0x80}},
      {32, Sample(0xFEDCBA98, 0, 1, 32),
       {0x98, 0xBA, 0xDC, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " into a " << c.own_bits << "-bit source");
    MakeSource(c.own_bits);
    // Starts from the decoy row and replaces just the target pixel, so a write that touches either
    // neighbour fails the comparison.
    std::vector<uint8_t> expected = source_->rows[2];
    std::memcpy(expected.data() + 3 * accessor_.channel_bytes, c.stored.data(), c.stored.size());
    accessor_.WriteSample(1, 2, c.sample);
    EXPECT_EQ(source_->rows[2], expected);
    EXPECT_EQ(source_->calls, std::vector<Call>{RowCall(2)});
    const std::vector<uint8_t> untouched(expected.size(), kDecoy);
    EXPECT_EQ(source_->rows[0], untouched);
    EXPECT_EQ(source_->rows[1], untouched);
  }
}

TEST_F(PixelRowsTest, WriteSampleOfUnknownLayoutStoresNothing) {
  for (int32_t channel_bytes : {0, 3, 5}) {
    SCOPED_TRACE(channel_bytes);
    MakeSource(8);
    accessor_.channel_bytes = channel_bytes;
    accessor_.WriteSample(0, 2, Sample(1, 2, 3, 8));
    // Checks all three rows, so a store at a wrong offset or in another row would show too.
    for (const auto& row : source_->rows) {
      EXPECT_EQ(row, std::vector<uint8_t>(row.size(), kDecoy));
    }
  }
}

}  // namespace
}  // namespace dib_test
