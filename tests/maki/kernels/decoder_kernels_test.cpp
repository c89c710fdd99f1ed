// Every version of the decoder's kernels that this processor runs gives what
// the straightforward reading gives (tests/common/reference_decoder.cpp):
// the same result, the same blocks byte for byte and the same progress
// reports, on the committed pictures, on random pictures of every flag
// density and variant byte, when stopped at any report and when cut short.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/maki_format.h"
#include "maki/decode_kernels.h"
#include "maki/maki.h"
#include "tests/common/decode_record.h"
#include "tests/common/decoded_rows.h"
#include "tests/common/kernel_sets.h"
#include "tests/common/random_pictures.h"
#include "tests/common/reference_decoder.h"

namespace {

using maki::KernelSet;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using kernel_sets::Runnable;
using MakiKernels = kernel_sets::KeepsKernelSet;

// The fast decode of file[0, size) with `set`, against the reference, from
// a heap block of exactly `size` bytes, so that under AddressSanitizer a
// read past the input shows.
std::string CompareWithReference(KernelSet set, const std::vector<uint8_t>& file, size_t size,
                                 int stop_at) {
  if (!maki::ChooseKernelSet(set)) return "cannot choose the set";
  const std::unique_ptr<uint8_t[]> input(new uint8_t[size > 0 ? size : 1]);
  std::memcpy(input.get(), file.data(), size);
  Maki fast;
  ReferenceMaki reference;
  const decode_record::Record have = decode_record::Decode(fast, input.get(), size, stop_at);
  const decode_record::Record want =
      decode_record::Decode(reference, input.get(), size, stop_at);
  return decode_record::FirstDifference(have, want);
}

TEST_F(MakiKernels, EveryProcessorRunsThePortableSet) {
  EXPECT_TRUE(maki::KernelSetRuns(KernelSet::kPortable));
  EXPECT_TRUE(maki::KernelSetRuns(maki::ActiveKernelSet()));
  std::string sets;
  for (KernelSet set : Runnable()) sets += std::string(" ") + maki::KernelSetName(set);
  std::printf("kernel sets this processor runs:%s\n", sets.c_str());
}

// The NEON set stands beside the x86 sets, not above AVX-512: no processor
// runs sets of both, and choosing one it does not run changes nothing.
TEST_F(MakiKernels, ArmAndX86SetsNeverRunTogether) {
  const bool neon = maki::KernelSetRuns(KernelSet::kNeon);
  for (KernelSet set : {KernelSet::kSsse3, KernelSet::kAvx2, KernelSet::kAvx512}) {
    SCOPED_TRACE(maki::KernelSetName(set));
    EXPECT_FALSE(neon && maki::KernelSetRuns(set));
  }
  for (KernelSet set : maki::kAllKernelSets) {
    if (maki::KernelSetRuns(set)) continue;
    SCOPED_TRACE(maki::KernelSetName(set));
    const KernelSet before = maki::ActiveKernelSet();
    EXPECT_FALSE(maki::ChooseKernelSet(set));
    EXPECT_EQ(maki::ActiveKernelSet(), before);
  }
}

TEST_F(MakiKernels, CommittedPicturesDecodeAsTheReference) {
  std::vector<std::string> paths;
  for (const char* name : {"allflags.mki", "flat.mki", "gradient_a.mki", "pattern_b.mki"}) {
    paths.push_back(std::string(MKI_FIXTURES_DIR) + "/" + name);
  }
  for (const char* name : {"astronaut.mki", "chelsea_cat.mki", "coffee.mki",
                           "interference_rings.mki", "lake_at_sunset.mki", "rocket_launch.mki"}) {
    paths.push_back(std::string(MKI_SAMPLES_DIR) + "/" + name);
  }
  for (KernelSet set : Runnable()) {
    SCOPED_TRACE(maki::KernelSetName(set));
    for (const std::string& path : paths) {
      SCOPED_TRACE(path);
      const std::vector<uint8_t> file = ReadAll(path);
      ASSERT_FALSE(file.empty()) << "missing";
      EXPECT_EQ(CompareWithReference(set, file, file.size(), -1), "");
    }
  }
}

// Densities from empty to full, every kind of variant byte, inputs that end
// right after the picture or a little later (so the last rows are read
// through the window's tail or not), and stops at any report.
TEST_F(MakiKernels, RandomPicturesDecodeAsTheReference) {
  const double block_densities[] = {0.0, 0.02, 0.3, 0.7, 0.97, 1.0};
  const double pair_densities[] = {0.05, 0.5, 0.9, 1.0};
  const uint8_t variants[] = {'A', 'B', 'C', 'D', 'E', 'K', '@', '0', 0, 255};
  std::mt19937 random(20240601);
  for (KernelSet set : Runnable()) {
    SCOPED_TRACE(maki::KernelSetName(set));
    uint32_t seed = 1;
    for (double blocks : block_densities) {
      for (double pairs : pair_densities) {
        for (uint8_t variant : variants) {
          ++seed;
          std::vector<uint8_t> file =
              random_pictures::Make({variant, blocks, pairs}, seed);
          const size_t trailing = random() % 3 == 0 ? 0 : random() % 400;
          for (size_t i = 0; i < trailing; ++i) file.push_back(static_cast<uint8_t>(random()));
          const int stop_at = random() % 4 == 0 ? static_cast<int>(random() % 64) : -1;
          SCOPED_TRACE("blocks " + std::to_string(blocks) + " pairs " + std::to_string(pairs) +
                       " variant " + std::to_string(variant) + " trailing " +
                       std::to_string(trailing) + " stop " + std::to_string(stop_at));
          ASSERT_EQ(CompareWithReference(set, file, file.size(), stop_at), "");
        }
      }
    }
  }
}

TEST_F(MakiKernels, EveryStopPointAsTheReference) {
  const std::vector<uint8_t> file = random_pictures::Make({'B', 0.9, 0.6}, 77);
  for (KernelSet set : Runnable()) {
    SCOPED_TRACE(maki::KernelSetName(set));
    for (int stop_at = 0; stop_at <= 62; ++stop_at) {
      SCOPED_TRACE("stop at " + std::to_string(stop_at));
      ASSERT_EQ(CompareWithReference(set, file, file.size(), stop_at), "");
    }
  }
}

// A cut anywhere, flag_b and pixel_stream alike, is refused as the reference
// refuses it: 3, nothing created.
TEST_F(MakiKernels, CutPicturesAreRefusedAsTheReference) {
  std::mt19937 random(99);
  for (KernelSet set : Runnable()) {
    SCOPED_TRACE(maki::KernelSetName(set));
    for (uint32_t seed = 0; seed < 8; ++seed) {
      const std::vector<uint8_t> file =
          random_pictures::Make({'A', 0.1 + 0.12 * seed, 0.1 + 0.11 * seed}, 500 + seed);
      for (int cut = 0; cut < 24; ++cut) {
        const size_t size = cut < 4 ? file.size() - 1 - cut : random() % file.size();
        SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(size));
        ASSERT_EQ(CompareWithReference(set, file, size, -1), "");
      }
    }
  }
}

TEST_F(MakiKernels, CountSetBitsAtEveryLengthAndAlignment) {
  std::vector<uint8_t> bytes(400);
  std::mt19937 random(5);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (KernelSet set : Runnable()) {
    SCOPED_TRACE(maki::KernelSetName(set));
    const maki::DecodeKernels& kernels = maki::KernelsOf(set);
    for (size_t offset = 0; offset < 4; ++offset) {
      for (size_t count = 0; count + offset <= 300; ++count) {
        size_t want = 0;
        for (size_t i = 0; i < count; ++i) {
          for (int bit = 0; bit < 8; ++bit) want += (bytes[offset + i] >> bit) & 1;
        }
        ASSERT_EQ(kernels.count_set_bits(bytes.data() + offset, count), want)
            << "offset " << offset << " count " << count;
      }
    }
  }
}

// Every flag set, long enough that a count gathered per byte lane would
// pass 255 (32 vectors of 16 bytes, 64 of 32) before it is summed wide.
TEST_F(MakiKernels, CountSetBitsOfLongRunsOfSetFlags) {
  for (size_t count : {size_t{16 * 31}, size_t{16 * 32}, size_t{16 * 33} + 5, size_t{16000}}) {
    const std::vector<uint8_t> bytes(count, 0xFF);
    for (KernelSet set : Runnable()) {
      EXPECT_EQ(maki::KernelsOf(set).count_set_bits(bytes.data(), count), 8 * count)
          << maki::KernelSetName(set) << ", " << count << " bytes";
    }
  }
}

// Letters past "D" rebuild each row of a colour format from its
// stored rows, read where the stream stands for them: the last ones near the
// input's end, which lands anywhere from just after the picture to a little
// later. Dense rows whose last steps take few bytes load furthest past what
// they take; the input is a heap block of its exact size.
TEST_F(MakiKernels, RowsRebuiltFromStoredRowsNearTheEnd) {
  for (uint8_t variant : {'E', 'J', 'Z'}) {
    for (double pairs : {0.9, 0.97}) {
      std::vector<uint8_t> file = random_pictures::Make({variant, 1.0, pairs}, 900 + variant);
      ReferenceMaki reference;
      const decode_record::Record record =
          decode_record::Decode(reference, file.data(), file.size(), -1);
      ASSERT_EQ(record.result, kSuccess);
      const std::vector<uint8_t> want =
          decoded_rows::ExpectedPicture(record, file, MAKI_FORMAT_RGB8);
      const size_t picture_size = file.size();
      for (size_t trailing = 0; trailing <= 24; ++trailing) {
        file.resize(picture_size + trailing, 0x5A);
        const std::unique_ptr<uint8_t[]> input(new uint8_t[file.size()]);
        std::memcpy(input.get(), file.data(), file.size());
        for (KernelSet set : Runnable()) {
          ASSERT_TRUE(maki::ChooseKernelSet(set));
          SCOPED_TRACE(testing::Message() << maki::KernelSetName(set) << ", variant " << variant
                                          << ", pairs " << pairs << ", trailing " << trailing);
          maki_decode_options options = {};
          options.struct_size = sizeof options;
          options.format = MAKI_FORMAT_RGB8;
          std::vector<uint8_t> got(want.size());
          ASSERT_EQ(maki_decode(input.get(), file.size(), got.data(), got.size(), &options),
                    MAKI_OK);
          ASSERT_EQ(got, want);
        }
      }
    }
  }
}

}  // namespace
