// Every prefix of every committed picture, from 0 bytes to the whole, as
// memory input in a heap block of exactly that size: under AddressSanitizer
// a read past the block is caught. A picture cut anywhere is refused with 3
// before anything is created; the whole picture decodes to its golden DIB.
// Files cut at the edges of the regions answer the same through both the
// ANSI and the UTF-16 entries, at offset 0 and behind 100 bytes of junk.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/common/dib_checksum.h"
#include "tests/common/temp_files.h"
#include "tests/common/stand_in_test.h"
#include "tests/module/robustness/picture_files.h"
#include "tests/common/picture_oracle.h"

namespace {

using picture_files::PictureFile;

constexpr unsigned kFileInput = 0;
constexpr unsigned kMemoryInput = 1;

// The first prefixes that answered wrongly, so that a fault shows once per
// picture instead of once per byte.
struct Mismatches {
  std::vector<std::string> first;
  size_t count = 0;
  void Add(const std::string& what) {
    if (first.size() < 5) first.push_back(what);
    ++count;
  }
};

class TruncationSweepTest : public StandInTest {};

TEST_F(TruncationSweepTest, EveryPrefixInAnExactBlockIsRefusedUntilThePictureIsWhole) {
  const std::vector<PictureFile> pictures = picture_files::All();
  ASSERT_GE(pictures.size(), 10u) << "fixtures or samples missing";
  const std::vector<dib_checksum::GoldenDib> golden = picture_files::Golden();
  ASSERT_FALSE(golden.empty());
  size_t prefixes = 0;
  for (const PictureFile& file : pictures) {
    SCOPED_TRACE(file.name);
    const size_t whole = file.picture_size();
    // The committed files are exactly one picture each (the writer adds no
    // byte): so every shorter prefix is a cut picture.
    ASSERT_EQ(picture_oracle::PictureBytes(file.picture(), whole), whole);

    stand_in::ResetCounters();
    Mismatches wrong;
    long info_blocks = 0;
    for (size_t size = 0; size < whole; ++size) {
      const std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
      std::memcpy(block.get(), file.picture(), size);
      const LPCSTR input = reinterpret_cast<LPCSTR>(block.get());

      HGLOBAL header = nullptr, pixels = nullptr;
      const int result = GetPicture(input, LONG_PTR(size), kMemoryInput, &header, &pixels,
                                    nullptr, 0);
      if (result != 3 || header != nullptr || pixels != nullptr) {
        wrong.Add("GetPicture at " + std::to_string(size) + ": " + std::to_string(result));
        LocalFree(header);
        LocalFree(pixels);
      }

      PictureInfo info = {};
      const int info_result = GetPictureInfo(input, LONG_PTR(size), kMemoryInput, &info);
      if (info_result != picture_oracle::InfoResult(block.get(), size) ||
          (info_result == 0) != (info.hInfo != nullptr)) {
        wrong.Add("GetPictureInfo at " + std::to_string(size) + ": " +
                  std::to_string(info_result));
      }
      if (info.hInfo != nullptr) {
        ++info_blocks;
        EXPECT_EQ(LocalFree(info.hInfo), nullptr);
      }
    }
    prefixes += whole;
    EXPECT_EQ(wrong.count, 0u) << "first: " << ::testing::PrintToString(wrong.first);
    EXPECT_EQ(stand_in::ReadCounters().global_allocations, info_blocks)
        << "a cut picture made GetPicture allocate";

    // The whole picture, in a block of exactly its size.
    const std::unique_ptr<uint8_t[]> block(new uint8_t[whole]);
    std::memcpy(block.get(), file.picture(), whole);
    HGLOBAL header = nullptr, pixels = nullptr;
    ASSERT_EQ(GetPicture(reinterpret_cast<LPCSTR>(block.get()), LONG_PTR(whole), kMemoryInput,
                         &header, &pixels, nullptr, 0),
              0);
    ASSERT_NE(header, nullptr);
    ASSERT_NE(pixels, nullptr);
    if (const dib_checksum::GoldenDib* want = picture_files::GoldenFor(golden, file.name)) {
      const uint8_t* header_bytes = static_cast<const uint8_t*>(GlobalLock(header));
      const uint8_t* pixel_bytes = static_cast<const uint8_t*>(GlobalLock(pixels));
      EXPECT_EQ(dib_checksum::Describe(dib_checksum::SumBlock(header_bytes, GlobalSize(header))),
                dib_checksum::Describe(want->header));
      EXPECT_EQ(dib_checksum::Describe(dib_checksum::SumBlock(pixel_bytes, GlobalSize(pixels))),
                dib_checksum::Describe(want->pixels));
      GlobalUnlock(header);
      GlobalUnlock(pixels);
    }
    EXPECT_EQ(LocalFree(header), nullptr);
    EXPECT_EQ(LocalFree(pixels), nullptr);
    ++prefixes;
  }
  std::printf("truncation sweep: %zu prefixes of %zu pictures\n", prefixes, pictures.size());
}

// The UTF-16 form of an ASCII path.
std::u16string Wide(const std::string& path) { return std::u16string(path.begin(), path.end()); }

TEST_F(TruncationSweepTest, FilesCutAtTheRegionEdgesAnswerAsTheirBytesDo) {
  const std::vector<uint8_t> junk(100, 0xA5);
  size_t cases = 0;
  for (const PictureFile& file : picture_files::All()) {
    SCOPED_TRACE(file.name);
    for (size_t cut : picture_oracle::CutPoints(file.picture(), file.picture_size())) {
      for (size_t offset : {size_t{0}, size_t{100}}) {
        std::vector<uint8_t> bytes(junk.begin(), junk.begin() + offset);
        bytes.insert(bytes.end(), file.picture(), file.picture() + cut);
        const std::string path = test_files::WriteFile("cut.mki", bytes);
        // An empty file, or one that ends where the picture would start,
        // cannot be read at that offset.
        const bool readable = cut > 0;
        const int want_picture =
            readable ? picture_oracle::PictureResult(file.picture(), cut) : 6;
        const int want_info = readable ? picture_oracle::InfoResult(file.picture(), cut) : 6;
        const std::u16string wide = Wide(path);
        for (bool utf16 : {false, true}) {
          SCOPED_TRACE((utf16 ? "W, cut at " : "ANSI, cut at ") + std::to_string(cut) +
                       ", offset " + std::to_string(offset));
          HGLOBAL header = nullptr, pixels = nullptr;
          const int result =
              utf16 ? GetPictureW(wide.c_str(), LONG_PTR(offset), kFileInput, &header, &pixels,
                                  nullptr, 0)
                    : GetPicture(path.c_str(), LONG_PTR(offset), kFileInput, &header, &pixels,
                                 nullptr, 0);
          EXPECT_EQ(result, want_picture);
          EXPECT_EQ(header != nullptr, result == 0);
          EXPECT_EQ(pixels != nullptr, result == 0);
          LocalFree(header);
          LocalFree(pixels);

          PictureInfo info = {};
          const int info_result =
              utf16 ? GetPictureInfoW(wide.c_str(), LONG_PTR(offset), kFileInput, &info)
                    : GetPictureInfo(path.c_str(), LONG_PTR(offset), kFileInput, &info);
          EXPECT_EQ(info_result, want_info);
          EXPECT_EQ(info.hInfo != nullptr, info_result == 0);
          LocalFree(info.hInfo);
          ++cases;
        }
      }
    }
  }
  std::printf("cut files: %zu cases\n", cases);
}

}  // namespace
