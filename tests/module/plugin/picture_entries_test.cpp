/*
 * Calls the exported GetPictureInfo, GetPicture and GetPreview as a host would, with a picture in
 * a file or in memory, and checks the result code together with what became of the output
 * arguments. Outputs are filled with a marker first, which separates three outcomes: left alone,
 * set to null, or given a block. Unsupported input (8) and unreadable files (6) leave them alone;
 * data that is no whole picture (3) sets the handles to null; a stopped decode (1) or a lack of
 * memory (4) can still hand over blocks. Blocks received belong to the caller, which has to free
 * them even when the result is not 0.
 */
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/exports.h"
#include "tests/common/stand_in_test.h"
#include "tests/common/sparse_file.h"
#include "tests/common/temp_files.h"
#include "tests/common/tiny_maki.h"
#include "tests/common/untouched_handle.h"

namespace {

// Wraps the entries so that a test gets the result code and both handles in one value, and has
// matching helpers to free them and look into the pixels.
class PictureEntriesTest : public StandInTest {
 protected:
  // What a host receives from GetPicture or GetPreview.
  struct Received {
    int result;
    HGLOBAL info;
    HGLOBAL pixels;
  };

  // The meaning of offset_or_size depends on flags: a byte offset when input is a path, the
  // block's size in bytes when input is memory.
  static Received Picture(const void* input, LONG_PTR offset_or_size, unsigned flags,
                          ProgressCallback callback = nullptr, LONG_PTR data = 0) {
    // Both handles start as the sentinel, so a handle that the entry never wrote can be told from
    // one it set to null.
    Received got = {0, Sentinel(), Sentinel()};
    got.result = GetPicture(static_cast<LPCSTR>(input), offset_or_size, flags, &got.info,
                            &got.pixels, callback, data);
    return got;
  }
  static Received Preview(const void* input, LONG_PTR offset_or_size, unsigned flags) {
    Received got = {0, Sentinel(), Sentinel()};
    got.result = GetPreview(static_cast<LPCSTR>(input), offset_or_size, flags, &got.info,
                            &got.pixels, nullptr, 0);
    return got;
  }
  static HGLOBAL Sentinel() { return untouched_handle::Value<HGLOBAL>(); }

  // Frees what the host received, as a host does; checks that it came over
  // unlocked.
  static void Free(const Received& got) {
    for (HGLOBAL block : {got.info, got.pixels}) {
      // Null and the sentinel are skipped, so a test may call Free whatever the result was,
      // including when just one block was obtained.
      if (block == nullptr || block == Sentinel()) continue;
      EXPECT_EQ(stand_in::GlobalLockCount(block), 0) << "blocks are handed over unlocked";
      EXPECT_EQ(LocalFree(block), nullptr);
    }
  }
  static void FreeInfo(PictureInfo* info) {
    if (info->hInfo != nullptr) {
      // LocalFree returns null on success and the handle itself on failure.
      EXPECT_EQ(LocalFree(info->hInfo), nullptr);
    }
  }

  // Byte x of picture row `row` (top row 0) in a received pixel block.
  static uint8_t PairAt(HGLOBAL pixels, int row, int x) {
    const uint8_t* bytes = static_cast<const uint8_t*>(GlobalLock(pixels));
    // The rows are stored bottom up, 320 bytes for 640 pixels of 4 bits. The top row is the last
    // one, so row 0, x 0 is byte 399 * 320 = 127680. A byte holds two pixels, the left one in the
    // high half: 0x12 is colour 1, then colour 2.
    const uint8_t value = bytes[(399 - row) * 320 + x];
    GlobalUnlock(pixels);
    return value;
  }
};

// Filling the whole record, padding included, with one byte value lets a test compare it with a
// second prefilled record by memcmp and notice a write to any part of it.
PictureInfo Prefilled() {
  PictureInfo info;
  std::memset(&info, 0x7f, sizeof info);
  return info;
}

TEST_F(PictureEntriesTest, UnsupportedInputKindsTouchNothing) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  // The values refused here have 2 to 7 in their low three bits: 15 gives 7 and 0xFFFFFFFE gives
  // 6. Flags 8 and 9, used further down, give 0 and 1 and are accepted as file and memory.
  for (unsigned flags : {2u, 3u, 4u, 5u, 6u, 7u, 15u, 0xFFFFFFFEu}) {
    PictureInfo info = Prefilled();
    EXPECT_EQ(GetPictureInfo(reinterpret_cast<LPCSTR>(picture.data()), picture.size(), flags,
                             &info),
              8);
    const PictureInfo untouched = Prefilled();
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0) << "flags " << flags;
    // GetPreview answers 8 here and not its usual -1, so the input kind has to be checked before
    // the preview is declined.
    for (const Received& got : {Picture(picture.data(), picture.size(), flags),
                                Preview(picture.data(), picture.size(), flags)}) {
      EXPECT_EQ(got.result, 8) << "flags " << flags;
      EXPECT_EQ(got.info, Sentinel());
      EXPECT_EQ(got.pixels, Sentinel());
    }
  }
  EXPECT_EQ(stand_in::ReadCounters().global_allocations, 0);
}

TEST_F(PictureEntriesTest, MemoryBlockIsReadWithinItsSize) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  for (unsigned flags : {1u, 9u}) {
    PictureInfo info = Prefilled();
    ASSERT_EQ(GetPictureInfo(reinterpret_cast<LPCSTR>(picture.data()), picture.size(), flags,
                             &info),
              0);
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.colorDepth, 4);
    FreeInfo(&info);

    const Received got = Picture(picture.data(), picture.size(), flags);
    ASSERT_EQ(got.result, 0);
    EXPECT_EQ(PairAt(got.pixels, 0, 0), 0x12);
    // The single pair of variant A shows up again two rows down, with the row between left at 0.
    // Checking row 1 catches a copy placed at the wrong distance.
    EXPECT_EQ(PairAt(got.pixels, 2, 0), 0x12);
    EXPECT_EQ(PairAt(got.pixels, 1, 0), 0x00);
    Free(got);
  }
  // A block too small for the picture it starts is refused whole.
  for (LONG_PTR size : {LONG_PTR{0}, LONG_PTR{-1}, LONG_PTR{39}, LONG_PTR(picture.size() - 1)}) {
    const Received got = Picture(picture.data(), size, 1);
    EXPECT_EQ(got.result, 3) << "size " << size;
    EXPECT_EQ(got.info, nullptr);
    EXPECT_EQ(got.pixels, nullptr);
  }
  PictureInfo info = Prefilled();
  EXPECT_EQ(GetPictureInfo(reinterpret_cast<LPCSTR>(picture.data()), 39, 1, &info), 3);
  EXPECT_EQ(info.hInfo, nullptr);
}

TEST_F(PictureEntriesTest, FileIsReadAtItsOffset) {
  std::vector<uint8_t> picture = tiny_maki::OnePair('B');
  picture[39] = 1;  // double-width pixels: reported 640 by 200
  // The offsets fall on both sides of the 65536-byte steps at which a view can begin: 65535 is
  // just before one, and 131172 is 100 bytes after the second.
  for (size_t offset : {size_t{0}, size_t{100}, size_t{2009}, size_t{5000}, size_t{65535},
                        size_t{131172}}) {
    std::vector<uint8_t> file(offset, 0xA5);
    file.insert(file.end(), picture.begin(), picture.end());
    file.insert(file.end(), 7, 0xEE);  // bytes after the picture are not read
    const std::string path = test_files::WriteFile("offset.mki", file);

    PictureInfo info = Prefilled();
    ASSERT_EQ(GetPictureInfo(path.c_str(), offset, 0, &info), 0) << "offset " << offset;
    EXPECT_EQ(info.height, 200);
    EXPECT_EQ(info.x_density, 2);
    ASSERT_NE(info.hInfo, nullptr);
    const char* text = static_cast<const char*>(GlobalLock(info.hInfo));
    EXPECT_STREQ(text, "tiny picture");
    GlobalUnlock(info.hInfo);
    FreeInfo(&info);

    const Received got = Picture(path.c_str(), offset, 8);
    ASSERT_EQ(got.result, 0) << "offset " << offset;
    // Only the reported height is halved. PairAt still finds the top row at 399 * 320, so the
    // pixel block keeps its 400 rows.
    EXPECT_EQ(PairAt(got.pixels, 0, 0), 0x12);
    EXPECT_EQ(PairAt(got.pixels, 4, 0), 0x12) << "variant B repeats four rows down";
    EXPECT_EQ(PairAt(got.pixels, 2, 0), 0x00);
    Free(got);
  }
}

// Archives and disk images: sparse files of 1.5 GB and 5 GB (no disk space
// taken) with the picture near the start and near the end.
TEST_F(PictureEntriesTest, PicturesInsideLargeFiles) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  for (uint64_t file_bytes : {uint64_t{1500000000}, uint64_t{5000000000}}) {
    // The second offset leaves three bytes after the picture. In the 5 GB file it is larger than
    // 32 bits can hold, so it has to pass through LONG_PTR and the mapping without being cut.
    const std::vector<uint64_t> offsets = {70001, file_bytes - picture.size() - 3};
    const std::string path = test_files::WriteSparseFile("disk.img", file_bytes, picture, offsets);
    ASSERT_FALSE(path.empty());
    for (uint64_t offset : offsets) {
      SCOPED_TRACE(std::to_string(file_bytes) + "-byte file, offset " + std::to_string(offset));
      PictureInfo info = Prefilled();
      ASSERT_EQ(GetPictureInfo(path.c_str(), LONG_PTR(offset), 0, &info), 0);
      EXPECT_EQ(info.width, 640);
      FreeInfo(&info);
      const Received got = Picture(path.c_str(), LONG_PTR(offset), 0);
      ASSERT_EQ(got.result, 0);
      EXPECT_EQ(PairAt(got.pixels, 2, 0), 0x12);
      Free(got);
    }
    unlink(path.c_str());
  }
}

TEST_F(PictureEntriesTest, ShortPictureFileOpensForInformationToo) {
  const std::vector<uint8_t> picture = tiny_maki::Blank();  // 1096 bytes, under 2048
  const std::string path = test_files::WriteFile("short.mki", picture);
  PictureInfo info = Prefilled();
  // The file ends before 2048 bytes, and the information must come from what is there instead of
  // failing as unreadable.
  EXPECT_EQ(GetPictureInfo(path.c_str(), 0, 0, &info), 0);
  FreeInfo(&info);
  const Received got = Picture(path.c_str(), 0, 0);
  EXPECT_EQ(got.result, 0);
  Free(got);
}

TEST_F(PictureEntriesTest, UnreadableFilesAnswer6AndTouchNothing) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  const std::string path = test_files::WriteFile("six.mki", picture);
  const std::string empty = test_files::WriteFile("empty.mki", {});
  const std::string missing = (test_files::ScratchDir() / "missing.mki").string();
  const struct {
    const std::string* file;
    LONG_PTR offset;
  } cases[] = {
      {&missing, 0}, {&empty, 0}, {&path, -1}, {&path, LONG_PTR(picture.size())},
      {&path, LONG_PTR(picture.size()) + 4096},
  };
  for (const auto& c : cases) {
    PictureInfo info = Prefilled();
    EXPECT_EQ(GetPictureInfo(c.file->c_str(), c.offset, 0, &info), 6)
        << *c.file << " at " << c.offset;
    const PictureInfo untouched = Prefilled();
    EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
    // The preview entry opens the input before it declines, so an unreadable file gives 6 here and
    // not -1.
    for (const Received& got : {Picture(c.file->c_str(), c.offset, 0),
                                Preview(c.file->c_str(), c.offset, 0)}) {
      EXPECT_EQ(got.result, 6) << *c.file << " at " << c.offset;
      EXPECT_EQ(got.info, Sentinel());
      EXPECT_EQ(got.pixels, Sentinel());
    }
  }
}

TEST_F(PictureEntriesTest, AFileOthersReadDecodesAndOneBeingWrittenAnswers6) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  const std::string path = test_files::WriteFile("held.mki", picture);
  const struct {
    DWORD access;
    DWORD share_mode;
    int want;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, 0},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
      {GENERIC_READ, 0, 6},
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("held with access " + std::to_string(c.access) + ", share mode " +
                 std::to_string(c.share_mode));
    HANDLE held =
        CreateFileA(path.c_str(), c.access, c.share_mode, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    PictureInfo info = Prefilled();
    EXPECT_EQ(GetPictureInfo(path.c_str(), 0, 0, &info), c.want);
    // After a refusal hInfo still holds the 0x7f filling, which is not null, so FreeInfo would
    // pass it to LocalFree. Free below needs no such condition because it skips the sentinel.
    if (c.want == 0) FreeInfo(&info);
    const Received got = Picture(path.c_str(), 0, 0);
    EXPECT_EQ(got.result, c.want);
    if (c.want == 0) {
      EXPECT_EQ(PairAt(got.pixels, 2, 0), 0x12);
    }
    Free(got);
    // The holder has to go before the next round, or its share mode would also decide whether the
    // next holder can open the file.
    CloseHandle(held);
  }
  const Received got = Picture(path.c_str(), 0, 0);
  EXPECT_EQ(got.result, 0) << "free again once the holder lets go";
  Free(got);
}

TEST_F(PictureEntriesTest, DataThatIsNoWholePictureGivesNullHandles) {
  std::vector<uint8_t> other = tiny_maki::OnePair();
  // Byte 5 is the last character of the signature, so this has a picture's full length but is not
  // recognised.
  other[5] = '2';
  std::vector<uint8_t> truncated = tiny_maki::OnePair();
  truncated.pop_back();
  for (const auto* bytes : {&other, &truncated}) {
    const std::string path = test_files::WriteFile("bad.mki", *bytes);
    const Received got = Picture(path.c_str(), 0, 0);
    EXPECT_EQ(got.result, 3);
    EXPECT_EQ(got.info, nullptr);
    EXPECT_EQ(got.pixels, nullptr);
  }
  // Only the wrong signature is tried here. The truncated picture would still give its
  // information, which needs no more than the first 40 bytes.
  PictureInfo info = Prefilled();
  EXPECT_EQ(GetPictureInfo(reinterpret_cast<LPCSTR>(other.data()), other.size(), 1, &info), 3);
  EXPECT_EQ(info.hInfo, nullptr);
}

// Collects the progress calls of one decode. stop_at is the numerator at which the host asks to
// stop; -1 matches no report, so the decode runs to its end.
struct Reports {
  std::vector<int> numerators;
  int stop_at;
};

// The decoder passes data through untouched, which is how the callback finds its Reports; that
// object must outlive the call. A nonzero return stops the decode. EXPECT is used because ASSERT
// would need a function that returns void.
int WINAPI Record(int numerator, int denominator, LONG_PTR data) {
  Reports* reports = reinterpret_cast<Reports*>(data);
  EXPECT_EQ(denominator, 62);
  reports->numerators.push_back(numerator);
  return numerator == reports->stop_at;
}

TEST_F(PictureEntriesTest, ProgressReachesTheHostAndCanStopTheDecode) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  const std::string path = test_files::WriteFile("progress.mki", picture);

  Reports full = {{}, -1};
  const Received done = Picture(path.c_str(), 0, 0, Record, reinterpret_cast<LONG_PTR>(&full));
  EXPECT_EQ(done.result, 0);
  // The count is one more than the 63 values from 0 to 62, so it is not enough to expect one call
  // for each value.
  ASSERT_EQ(full.numerators.size(), 64u);
  EXPECT_EQ(full.numerators.front(), 0);
  EXPECT_EQ(full.numerators.back(), 62);
  Free(done);

  Reports stopped = {{}, 13};
  const Received got = Picture(picture.data(), picture.size(), 1, Record,
                               reinterpret_cast<LONG_PTR>(&stopped));
  // A stop is not treated as a failure: both blocks are handed over with the rows finished so far,
  // and the host still has to free them.
  EXPECT_EQ(got.result, 1);
  ASSERT_NE(got.info, nullptr);
  ASSERT_NE(got.pixels, nullptr);
  EXPECT_EQ(PairAt(got.pixels, 0, 0), 0x12) << "rows before the stop are final";
  EXPECT_EQ(PairAt(got.pixels, 8, 0), 0x00) << "rows from the stop on stay 0";
  Free(got);
}

TEST_F(PictureEntriesTest, PreviewIsNotOffered) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  const std::string path = test_files::WriteFile("preview.mki", picture);
  for (const Received& got :
       {Preview(path.c_str(), 0, 0), Preview(picture.data(), picture.size(), 1)}) {
    // Unlike the unsupported kinds, a preview of readable input replaces both sentinels with null.
    EXPECT_EQ(got.result, -1);
    EXPECT_EQ(got.info, nullptr);
    EXPECT_EQ(got.pixels, nullptr);
  }
}

TEST_F(PictureEntriesTest, MemoryRunningOutIsReportedWithWhatWasObtained) {
  const std::vector<uint8_t> picture = tiny_maki::OnePair();
  // The failure is armed just before the call it is meant for. Losing the header block does not
  // keep the pixel block from being obtained and handed over, so the host must free a block
  // although the result is 4.
  stand_in::FailNthGlobalAlloc(1);  // the header block
  Received got = Picture(picture.data(), picture.size(), 1);
  EXPECT_EQ(got.result, 4);
  EXPECT_EQ(got.info, nullptr);
  EXPECT_NE(got.pixels, nullptr);
  Free(got);

  stand_in::FailNthHeapAllocation(1);  // the flag map
  got = Picture(picture.data(), picture.size(), 1);
  EXPECT_EQ(got.result, 4);
  // The flag map is separate from the two blocks the host receives, so both arrive, with the pixel
  // block still zero.
  EXPECT_NE(got.info, nullptr);
  EXPECT_EQ(PairAt(got.pixels, 0, 0), 0x00) << "no pixel is written";
  Free(got);

  // A block that will not lock is as good as none; the host still gets both.
  for (int lock : {1, 2}) {
    // Each round fails a different lock. Free then also checks that a block which did lock was
    // unlocked again before it was handed over.
    stand_in::FailNthGlobalLock(lock);
    got = Picture(picture.data(), picture.size(), 1);
    EXPECT_EQ(got.result, 4) << "lock " << lock;
    EXPECT_NE(got.info, nullptr);
    EXPECT_NE(got.pixels, nullptr);
    Free(got);
  }

  stand_in::FailNthGlobalAlloc(1);  // the text block: the record is still filled
  PictureInfo info = Prefilled();
  EXPECT_EQ(GetPictureInfo(reinterpret_cast<LPCSTR>(picture.data()), picture.size(), 1, &info),
            0);
  // The text is optional: without its block the call still answers 0, and a host has to check
  // hInfo for null before using it.
  EXPECT_EQ(info.hInfo, nullptr);
  EXPECT_EQ(info.width, 640);
}

}  // namespace
