// The row writers of every colour format, in every kernel set this
// processor runs (the plain C++ pair tables included, which vector machines
// use only when the set is capped), against the palette read by hand: a row
// holding every pair byte, with colours whose channels all differ.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "maki/maki.h"
#include "maki/row_output.h"
#include "tests/common/decoded_rows.h"
#include "tests/common/kernel_sets.h"

namespace {

// Pixel `x` of the row: its colour's bytes in `format`.
std::vector<uint8_t> Expected(maki_format format, const uint8_t* packed, const uint8_t* palette) {
  std::vector<uint8_t> out;
  for (unsigned x = 0; x < 640; ++x) {
    const unsigned index = x % 2 == 0 ? packed[x / 2] >> 4 : packed[x / 2] & 15;
    uint8_t bytes[4];
    out.insert(out.end(), bytes, bytes + decoded_rows::PixelBytes(format, palette, index, bytes));
  }
  return out;
}

TEST(RowWriters, EveryFormatInEverySetGivesThePaletteColours) {
  uint8_t palette[48];
  for (unsigned i = 0; i < 48; ++i) palette[i] = static_cast<uint8_t>(7 + 5 * i);
  uint8_t packed[320];
  for (unsigned x = 0; x < 320; ++x) packed[x] = static_cast<uint8_t>(x * 167 + 3);  // every byte
  for (maki::KernelSet set : kernel_sets::Runnable()) {
    ASSERT_TRUE(maki::KernelSetRuns(set));
    const maki::DecodeKernels& kernels = maki::KernelsOf(set);
    // Only the portable set goes through the pair tables.
    EXPECT_EQ(kernels.three_channel_row == nullptr, set == maki::KernelSet::kPortable);
    EXPECT_EQ(kernels.four_channel_row == nullptr, set == maki::KernelSet::kPortable);
    for (maki_format format : {MAKI_FORMAT_RGB8, MAKI_FORMAT_RGBA8, MAKI_FORMAT_BGRA8}) {
      SCOPED_TRACE(testing::Message() << maki::KernelSetName(set) << " set, format " << format);
      const maki::RowOutput output(format, palette, kernels);
      const std::vector<uint8_t> want = Expected(format, packed, palette);
      // One guard byte each side shows a write outside the row.
      std::vector<uint8_t> got(want.size() + 2, 0xA5);
      output.Write(packed, got.data() + 1);
      EXPECT_EQ(got.front(), 0xA5);
      EXPECT_EQ(got.back(), 0xA5);
      EXPECT_EQ(std::vector<uint8_t>(got.begin() + 1, got.end() - 1), want);
    }
  }
}

}  // namespace
