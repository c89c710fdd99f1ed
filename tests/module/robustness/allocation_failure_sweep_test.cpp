// Each allocation and lock on each path made to fail in turn, through the
// stand-in's hooks: the settings object at attach, the two DIB blocks and
// their locks, the decoder's flag_plane scratch, the text block of the
// information and its lock. Every failure gives the result the module
// promises for it, hands over what was obtained and nothing more, leaks
// nothing, releases nothing twice, and leaves the next call working. A
// fault armed one past the last allocation does not fire, which shows that
// the tables below name every allocation of the path.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "plugin/module_options.h"
#include "tests/common/dib_checksum.h"
#include "tests/common/temp_files.h"
#include "tests/common/stand_in_test.h"
#include "tests/module/robustness/picture_files.h"

namespace {

constexpr unsigned kFileInput = 0;
constexpr unsigned kMemoryInput = 1;

enum class Fault { kGlobalAlloc, kGlobalLock, kHeap };

void Arm(Fault fault, int nth) {
  switch (fault) {
    case Fault::kGlobalAlloc: stand_in::FailNthGlobalAlloc(nth); break;
    case Fault::kGlobalLock: stand_in::FailNthGlobalLock(nth); break;
    case Fault::kHeap: stand_in::FailNthHeapAllocation(nth); break;
  }
}

// Disarms whatever did not fire, keeping the live counts: what the test
// itself locks afterwards must not be failed.
void Disarm() { stand_in::ResetCounters(); }

std::vector<uint8_t> BlockBytes(HGLOBAL block) {
  EXPECT_EQ(stand_in::GlobalLockCount(block), 0) << "handed over locked";
  const uint8_t* data = static_cast<const uint8_t*>(GlobalLock(block));
  std::vector<uint8_t> bytes(data, data + GlobalSize(block));
  GlobalUnlock(block);
  return bytes;
}

// How a picture reaches the entries.
struct Path {
  const char* name;
  unsigned flags;
  bool utf16;
};
const Path kPaths[] = {
    {"memory block", kMemoryInput, false},
    {"file, ANSI name", kFileInput, false},
    {"file, UTF-16 name", kFileInput, true},
};

class AllocationFailureSweepTest : public StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    picture_ = test_files::ReadFile(std::string(MKI_FIXTURES_DIR) + "/gradient_a.mki");
    ASSERT_FALSE(picture_.empty());
    path_ = test_files::WriteFile("sweep.mki", picture_);
    wide_ = std::u16string(path_.begin(), path_.end());
    // The blocks of a decode that nothing made fail.
    const Dib clean = Picture(kPaths[0]);
    ASSERT_EQ(clean.result, 0);
    clean_header_ = BlockBytes(clean.header);
    clean_pixels_ = BlockBytes(clean.pixels);
    LocalFree(clean.header);
    LocalFree(clean.pixels);
    stand_in::ResetCounters();
  }

  struct Dib {
    int result;
    HGLOBAL header;
    HGLOBAL pixels;
  };

  Dib Picture(const Path& path) {
    Dib got = {0, nullptr, nullptr};
    if (path.flags == kMemoryInput) {
      got.result = GetPicture(reinterpret_cast<LPCSTR>(picture_.data()), LONG_PTR(picture_.size()),
                              kMemoryInput, &got.header, &got.pixels, nullptr, 0);
    } else if (path.utf16) {
      got.result = GetPictureW(wide_.c_str(), 0, kFileInput, &got.header, &got.pixels, nullptr, 0);
    } else {
      got.result = GetPicture(path_.c_str(), 0, kFileInput, &got.header, &got.pixels, nullptr, 0);
    }
    return got;
  }

  int Info(const Path& path, PictureInfo* info) {
    if (path.flags == kMemoryInput) {
      return GetPictureInfo(reinterpret_cast<LPCSTR>(picture_.data()), LONG_PTR(picture_.size()),
                            kMemoryInput, info);
    }
    return path.utf16 ? GetPictureInfoW(wide_.c_str(), 0, kFileInput, info)
                      : GetPictureInfo(path_.c_str(), 0, kFileInput, info);
  }

  std::vector<uint8_t> picture_;
  std::string path_;
  std::u16string wide_;
  std::vector<uint8_t> clean_header_;
  std::vector<uint8_t> clean_pixels_;
};

// What a host finds in one of the two DIB blocks.
enum class Block {
  kNone,          // a null handle
  kBlank,         // a live block, all zero: never written
  kHeaderOnly,    // the BITMAPINFOHEADER written, the colour table still zero
  kWithPalette,   // header and the picture's colours; the pixels not written
  kDecoded,       // as a decode with no failure gives it
};

struct DibCase {
  const char* what;
  Fault fault;
  int nth;
  int result;
  Block header;
  Block pixels;
};

// GetPicture allocates the header block, then the pixel block, locks both,
// and takes flag_plane from the heap.
const DibCase kDibCases[] = {
    {"header block", Fault::kGlobalAlloc, 1, 4, Block::kNone, Block::kBlank},
    {"pixel block", Fault::kGlobalAlloc, 2, 4, Block::kBlank, Block::kNone},
    {"no third block", Fault::kGlobalAlloc, 3, 0, Block::kDecoded, Block::kDecoded},
    {"header lock", Fault::kGlobalLock, 1, 4, Block::kBlank, Block::kBlank},
    {"pixel lock", Fault::kGlobalLock, 2, 4, Block::kHeaderOnly, Block::kBlank},
    {"no third lock", Fault::kGlobalLock, 3, 0, Block::kDecoded, Block::kDecoded},
    {"flag_plane scratch", Fault::kHeap, 1, 4, Block::kWithPalette, Block::kBlank},
    {"no second heap block", Fault::kHeap, 2, 0, Block::kDecoded, Block::kDecoded},
};

TEST_F(AllocationFailureSweepTest, PictureHandsOverWhatWasObtained) {
  const std::vector<uint8_t> blank_header(clean_header_.size(), 0);
  const std::vector<uint8_t> blank_pixels(clean_pixels_.size(), 0);
  std::vector<uint8_t> header_only = blank_header;
  std::memcpy(header_only.data(), clean_header_.data(), sizeof(BITMAPINFOHEADER));
  auto expect_block = [&](HGLOBAL handle, Block want, const std::vector<uint8_t>& decoded,
                          const char* which) {
    SCOPED_TRACE(which);
    if (want == Block::kNone) {
      EXPECT_EQ(handle, nullptr);
      return;
    }
    ASSERT_NE(handle, nullptr);
    const std::vector<uint8_t> bytes = BlockBytes(handle);
    const bool is_header = &decoded == &clean_header_;
    switch (want) {
      case Block::kBlank:
        EXPECT_TRUE(bytes == (is_header ? blank_header : blank_pixels)) << "written";
        break;
      case Block::kHeaderOnly: EXPECT_TRUE(bytes == header_only); break;
      case Block::kWithPalette:
      case Block::kDecoded: EXPECT_TRUE(bytes == decoded); break;
      case Block::kNone: break;
    }
    EXPECT_EQ(LocalFree(handle), nullptr);
  };

  for (const Path& path : kPaths) {
    for (const DibCase& c : kDibCases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.what);
      const stand_in::Counters before = stand_in::ReadCounters();
      Arm(c.fault, c.nth);
      const Dib got = Picture(path);
      Disarm();
      EXPECT_EQ(got.result, c.result);
      expect_block(got.header, c.header, clean_header_, "header block");
      expect_block(got.pixels, c.pixels, clean_pixels_, "pixel block");
      const stand_in::Counters after = stand_in::ReadCounters();
      EXPECT_EQ(after.live_global_blocks, before.live_global_blocks);
      EXPECT_EQ(after.live_heap_blocks, before.live_heap_blocks) << "flag_plane kept";
      EXPECT_EQ(after.live_handles, before.live_handles);
      EXPECT_EQ(after.live_views, before.live_views);
      EXPECT_EQ(after.bad_releases, 0);

      const Dib next = Picture(path);
      EXPECT_EQ(next.result, 0) << "the next call";
      expect_block(next.header, Block::kDecoded, clean_header_, "next header block");
      expect_block(next.pixels, Block::kDecoded, clean_pixels_, "next pixel block");
    }
  }
}

struct InfoCase {
  const char* what;
  Fault fault;
  int nth;
  bool text_block;  // whether hInfo holds a block
};

// The information allocates the text block and locks it; it takes nothing
// from the heap. Without its text block the record is still filled.
const InfoCase kInfoCases[] = {
    {"text block", Fault::kGlobalAlloc, 1, false},
    {"text block lock", Fault::kGlobalLock, 1, false},
    {"no second block", Fault::kGlobalAlloc, 2, true},
    {"no second lock", Fault::kGlobalLock, 2, true},
    {"no heap block", Fault::kHeap, 1, true},
};

TEST_F(AllocationFailureSweepTest, InformationLosesOnlyItsTextBlock) {
  for (const Path& path : kPaths) {
    for (const InfoCase& c : kInfoCases) {
      SCOPED_TRACE(std::string(path.name) + ": " + c.what);
      const stand_in::Counters before = stand_in::ReadCounters();
      PictureInfo info;
      std::memset(&info, 0x7F, sizeof info);
      Arm(c.fault, c.nth);
      const int result = Info(path, &info);
      Disarm();
      EXPECT_EQ(result, 0);
      EXPECT_EQ(info.width, 640);
      EXPECT_EQ(info.height, 400);
      EXPECT_EQ(info.colorDepth, 4);
      EXPECT_EQ(info.hInfo != nullptr, c.text_block);
      if (info.hInfo != nullptr) {
        const std::vector<uint8_t> text = BlockBytes(info.hInfo);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), "gradient A");
        EXPECT_EQ(LocalFree(info.hInfo), nullptr);
      }
      const stand_in::Counters after = stand_in::ReadCounters();
      EXPECT_EQ(after.live_global_blocks, before.live_global_blocks) << "text block kept";
      EXPECT_EQ(after.live_handles, before.live_handles);
      EXPECT_EQ(after.bad_releases, 0);

      PictureInfo next = {};
      EXPECT_EQ(Info(path, &next), 0) << "the next call";
      ASSERT_NE(next.hInfo, nullptr);
      EXPECT_EQ(LocalFree(next.hInfo), nullptr);
    }
  }
}

TEST_F(AllocationFailureSweepTest, AttachWithoutRoomForTheSettingsRefusesTheLoad) {
  ASSERT_EQ(module_options, nullptr) << "no other test leaves the module attached";
  const struct {
    int nth;
    BOOL loaded;
  } cases[] = {{1, FALSE}, {2, TRUE}};
  for (const auto& c : cases) {
    SCOPED_TRACE("heap allocation " + std::to_string(c.nth) + " fails");
    const long heap_before = stand_in::ReadCounters().live_heap_blocks;
    stand_in::FailNthHeapAllocation(c.nth);
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), c.loaded);
    Disarm();
    EXPECT_EQ(module_options != nullptr, c.loaded == TRUE);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, heap_before + (c.loaded ? 1 : 0));
    if (!c.loaded) {
      // A refused load is followed by a fresh attempt, which works.
      EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
      ASSERT_NE(module_options, nullptr);
    }
    EXPECT_EQ(ConfigurationDlg(nullptr, 1), -1) << "the settings object answers";
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(module_options, nullptr);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, heap_before);
  }
}

// The mingw-w64 start-up of the Windows module passes each notification to
// DllEntryPoint twice (directly and through DllMain): a second attach must
// not make a second settings object, which the one detach would leave
// behind on every load.
TEST_F(AllocationFailureSweepTest, RepeatedNotificationsKeepOneSettingsObject) {
  const long heap_before = stand_in::ReadCounters().live_heap_blocks;
  for (int load = 0; load < 3; ++load) {
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    const MakiOpt* const options = module_options;
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    EXPECT_EQ(module_options, options);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, heap_before + 1);
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(DllEntryPoint(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, heap_before);
  }
}

// The entries that need no memory take none: with every fault armed they
// answer as ever, and the faults are still armed for the next allocation.
TEST_F(AllocationFailureSweepTest, EntriesThatNeedNoMemoryIgnoreEveryFault) {
  std::vector<uint8_t> header(2048, 0);
  std::memcpy(header.data(), picture_.data(), 64);
  stand_in::FailNthGlobalAlloc(1);
  stand_in::FailNthGlobalLock(1);
  stand_in::FailNthHeapAllocation(1);
  EXPECT_NE(IsSupported("sweep.mki", reinterpret_cast<ULONG_PTR>(header.data())), 0);
  char text[64];
  EXPECT_EQ(GetPluginInfo(0, text, sizeof text), 4);
  EXPECT_EQ(ConfigurationDlg(nullptr, 0), -1);
  for (const Path& path : kPaths) {
    SCOPED_TRACE(path.name);
    HGLOBAL block_a = nullptr, block_b = nullptr;
    const int preview =
        path.flags == kMemoryInput
            ? GetPreview(reinterpret_cast<LPCSTR>(picture_.data()), LONG_PTR(picture_.size()),
                         kMemoryInput, &block_a, &block_b, nullptr, 0)
        : path.utf16 ? GetPreviewW(wide_.c_str(), 0, kFileInput, &block_a, &block_b, nullptr, 0)
                     : GetPreview(path_.c_str(), 0, kFileInput, &block_a, &block_b, nullptr, 0);
    EXPECT_EQ(preview, -1);
    EXPECT_EQ(block_a, nullptr);
    EXPECT_EQ(block_b, nullptr);
  }
  const stand_in::Counters tallies = stand_in::ReadCounters();
  EXPECT_EQ(tallies.global_allocations, 0);
  EXPECT_EQ(tallies.heap_allocations, 0);
  // The first allocation from here on is the one that fails.
  const Dib got = Picture(kPaths[0]);
  Disarm();
  EXPECT_EQ(got.result, 4);
  EXPECT_EQ(got.header, nullptr);
  LocalFree(got.pixels);
}

}  // namespace
