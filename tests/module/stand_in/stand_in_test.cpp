// The Windows stand-in: the rules of global memory, heap, files, mappings and
// _lread that the module's own tests rely on, and the hooks they read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/heap.h"
#include "platform/stand_in/hooks.h"
#include "platform/win32.h"
#include "tests/common/temp_files.h"

namespace {

// Checks after each test that whatever it took was given back. Tests that
// provoke bad releases check the count themselves.
class StandIn : public ::testing::Test {
 protected:
  // Resetting clears the tallies and any armed fault but leaves the live counts alone, so the
  // baseline has to be read after it. Tests compare live counts with before_ plus an offset and
  // never with a bare number.
  void SetUp() override {
    stand_in::ResetCounters();
    before_ = stand_in::ReadCounters();
  }
  // Equality catches a count that dropped below the baseline as well as a leak. Bad releases are
  // not compared, since some tests cause them on purpose; the closing reset wipes them and disarms
  // faults for whatever runs next.
  void TearDown() override {
    const stand_in::Counters after = stand_in::ReadCounters();
    EXPECT_EQ(after.live_global_blocks, before_.live_global_blocks);
    EXPECT_EQ(after.locked_global_blocks, before_.locked_global_blocks);
    EXPECT_EQ(after.live_heap_blocks, before_.live_heap_blocks);
    EXPECT_EQ(after.live_handles, before_.live_handles);
    EXPECT_EQ(after.live_views, before_.live_views);
    stand_in::ResetCounters();
  }

  // Counts from the reset in SetUp, which is why tests can compare it with plain numbers such as 0
  // or 2.
  static long BadReleases() { return stand_in::ReadCounters().bad_releases; }

  stand_in::Counters before_{};
};

using GlobalMemory = StandIn;
using Heap = StandIn;
using Faults = StandIn;
using Files = StandIn;
using Mappings = StandIn;
using WideNames = StandIn;
using Threads = StandIn;

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, up to 255 at index 36 and wrapping to 6 at
// index 37. Because 7 is odd, 256 neighbouring bytes are all different, so data shifted by a few
// bytes fails a comparison.
std::vector<uint8_t> Pattern(size_t bytes) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

// With the default share mode of 0 the open is exclusive: a second open of the same file is
// refused until this handle is closed. The caller owns the handle and has to check it against
// INVALID_HANDLE_VALUE, not null.
HANDLE OpenForReading(const std::string& path, DWORD share_mode = 0) {
  return CreateFileA(path.c_str(), GENERIC_READ, share_mode, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(GlobalMemory, OnlyZeroInitBlocksComeZeroFilledAndNeverWithStaleBytes) {
  // Without GMEM_ZEROINIT a block holds a non-zero pattern, so a writer that
  // counts on zeros it never asked for shows; neither kind shows what a
  // freed block held.
  const struct {
    UINT flags;
    // The byte a fresh block must be filled with. GHND is GMEM_MOVEABLE plus GMEM_ZEROINIT, so it
    // belongs with the zeroed kinds.
    uint8_t want;
  } cases[] = {{GMEM_MOVEABLE, 0xCD}, {GMEM_FIXED, 0xCD}, {GHND, 0x00}, {GMEM_ZEROINIT, 0x00}};
  for (const auto& c : cases) {
    // Dirty a block and free it just before allocating one of the same size, when memory is
    // likeliest to be reused. 0xAB is neither 0xCD nor 0x00, so a leftover byte fails for either
    // kind.
    HGLOBAL dirty = GlobalAlloc(c.flags, 256);
    ASSERT_NE(dirty, nullptr);
    std::memset(GlobalLock(dirty), 0xAB, 256);
    GlobalUnlock(dirty);
    GlobalFree(dirty);

    HGLOBAL block = GlobalAlloc(c.flags, 256);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(GlobalSize(block), 256u);
    const auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    ASSERT_NE(data, nullptr);
    // On Windows a GMEM_FIXED handle is itself the data pointer. Here even a fixed block has a
    // separate handle, so code that skips GlobalLock cannot work by luck.
    EXPECT_NE(static_cast<const void*>(data), block) << "a handle is not the data";
    EXPECT_TRUE(std::all_of(data, data + 256, [&](uint8_t byte) { return byte == c.want; }))
        << "flags " << c.flags;
    GlobalUnlock(block);
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST_F(GlobalMemory, LocksNestAndUnlockSaysWhetherStillLocked) {
  HGLOBAL block = GlobalAlloc(GHND, 16);
  void* first = GlobalLock(block);
  // A second lock returns the same pointer and raises the block's own count to 2, while
  // locked_global_blocks goes up by 1 in total: that counter counts blocks, not locks.
  EXPECT_EQ(GlobalLock(block), first);
  EXPECT_EQ(stand_in::GlobalLockCount(block), 2);
  EXPECT_EQ(stand_in::ReadCounters().locked_global_blocks, before_.locked_global_blocks + 1);

  // The count goes 2, 1, 0. FALSE comes back both for the unlock that reaches 0 and for one that
  // had nothing to unlock, so the return value cannot tell them apart and the lock count is read
  // as well.
  EXPECT_NE(GlobalUnlock(block), FALSE) << "still locked once";
  EXPECT_EQ(stand_in::GlobalLockCount(block), 1);
  EXPECT_EQ(GlobalUnlock(block), FALSE) << "unlocked now";
  EXPECT_EQ(stand_in::GlobalLockCount(block), 0);
  EXPECT_EQ(stand_in::ReadCounters().locked_global_blocks, before_.locked_global_blocks);
  EXPECT_EQ(GlobalUnlock(block), FALSE) << "an unlocked block is refused";
  EXPECT_EQ(stand_in::GlobalLockCount(block), 0) << "and its count does not go below 0";
  EXPECT_EQ(BadReleases(), 0);

  // The block is still locked when it is freed. TearDown then expects locked_global_blocks back at
  // the baseline, so the free has to drop the lock along with the block.
  GlobalLock(block);
  EXPECT_EQ(GlobalFree(block), nullptr) << "a locked block is freed all the same";
}

TEST_F(GlobalMemory, AnEmptyBlockIsLiveButLocksToNull) {
  // A null from GlobalLock does not prove that the handle is bad. The lock count stays 0, so no
  // unlock is owed, but the block still has to be freed.
  HGLOBAL empty = GlobalAlloc(GHND, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(stand_in::ReadCounters().live_global_blocks, before_.live_global_blocks + 1);
  EXPECT_EQ(GlobalLock(empty), nullptr);
  EXPECT_EQ(stand_in::GlobalLockCount(empty), 0);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
  EXPECT_EQ(BadReleases(), 0);
}

TEST_F(GlobalMemory, NullAndFreedHandlesAreRefusedAndOnlyFreesCount) {
  HGLOBAL freed = GlobalAlloc(GHND, 8);
  ASSERT_EQ(GlobalFree(freed), nullptr);
  // Allocated straight after the free, with the same size and flags. Were the handle value reused,
  // the stale handle below would name this live block and a double free would go unnoticed.
  HGLOBAL other = GlobalAlloc(GHND, 8);
  EXPECT_NE(other, freed) << "a freed handle never comes back to life";

  // GlobalLockCount gives -1 for a handle that names no live block, which keeps it apart from the
  // 0 of a live but unlocked one.
  for (HGLOBAL handle : {HGLOBAL{nullptr}, freed}) {
    EXPECT_EQ(GlobalLock(handle), nullptr);
    EXPECT_EQ(GlobalUnlock(handle), FALSE);
    EXPECT_EQ(GlobalSize(handle), 0u);
    EXPECT_EQ(stand_in::GlobalLockCount(handle), -1);
  }
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(LocalFree(nullptr), nullptr);
  EXPECT_EQ(BadReleases(), 0) << "locks, unlocks and frees of null are no bad releases";

  // GlobalFree and LocalFree return null on success and the handle itself on failure. Both add to
  // the same tally, hence 1 and then 2.
  EXPECT_EQ(GlobalFree(freed), freed);
  EXPECT_EQ(BadReleases(), 1);
  EXPECT_EQ(LocalFree(freed), freed);
  EXPECT_EQ(BadReleases(), 2);

  EXPECT_EQ(stand_in::GlobalLockCount(other), 0) << "the live block is untouched";
  EXPECT_EQ(LocalFree(other), nullptr) << "LocalFree frees global blocks";
}

TEST_F(GlobalMemory, BlocksAndFileHandlesAreNotTakenForEachOther) {
  const std::string path = test_files::WriteFile("kinds.bin", Pattern(5));
  HANDLE file = OpenForReading(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HGLOBAL block = GlobalAlloc(GHND, 5);

  // The two releases through the wrong function count one bad release each. The GlobalLock between
  // them just fails, so the tally is 2, not 3.
  EXPECT_EQ(GlobalFree(file), file);
  EXPECT_EQ(GlobalLock(file), nullptr);
  EXPECT_EQ(CloseHandle(block), FALSE);
  EXPECT_EQ(BadReleases(), 2);
  EXPECT_EQ(GetFileSize(file, nullptr), 5u) << "the file is still open";
  EXPECT_EQ(GlobalSize(block), 5u) << "the block is still live";

  // Neither refused release consumed anything, so both objects are still owed their proper one.
  EXPECT_NE(CloseHandle(file), FALSE);
  EXPECT_EQ(GlobalFree(block), nullptr);
}

TEST_F(Heap, ReleasesOfNullUnknownOrReleasedBlocks) {
  void* block = heap::Allocate(32);
  void* empty = heap::Allocate(0);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(empty, nullptr) << "0 bytes still give a block to release";
  EXPECT_NE(block, empty);
  EXPECT_EQ(stand_in::ReadCounters().live_heap_blocks, before_.live_heap_blocks + 2);

  heap::Release(nullptr);
  EXPECT_EQ(BadReleases(), 0);
  // The address of a local variable was never handed out by heap::Allocate. Releasing it has to be
  // recognised and counted, not passed on as if it were a block.
  int never_allocated = 0;
  heap::Release(&never_allocated);
  EXPECT_EQ(BadReleases(), 1);

  heap::Release(block);
  heap::Release(empty);
  EXPECT_EQ(BadReleases(), 1);
  // No heap::Allocate comes between the two releases of this block, so its address cannot have
  // been given to a new live block in the meantime.
  heap::Release(block);
  EXPECT_EQ(BadReleases(), 2);
}

// Pairs a fault hook with a call that the hook can make fail, so the same tests can run over every
// hooked function.
struct FaultCase {
  const char* name;
  // Makes the nth call from now on fail; 0 disarms.
  void (*arm)(int);
  std::function<bool()> attempt;  // one call of the hooked function; true when it succeeded
};

// Each attempt calls its hooked function exactly once, so attempt numbers match the armed number.
// Each also frees what it took, whether or not the call failed, which keeps the live counts level
// for TearDown.
std::vector<FaultCase> FaultCases() {
  return {
      {"GlobalAlloc", stand_in::FailNthGlobalAlloc,
       [] {
         // On the failing call block is null. Freeing null is not a bad release, so no branch is
         // needed.
         HGLOBAL block = GlobalAlloc(GHND, 4);
         GlobalFree(block);
         return block != nullptr;
       }},
      {"GlobalLock", stand_in::FailNthGlobalLock,
       [] {
         HGLOBAL block = GlobalAlloc(GHND, 4);
         const bool locked = GlobalLock(block) != nullptr;
         // An injected failure must not leave a lock behind: the count is 1 after a successful
         // lock and 0 after a failed one. The free below releases the block while it is still
         // locked, which is allowed.
         EXPECT_EQ(stand_in::GlobalLockCount(block), locked ? 1 : 0);
         GlobalFree(block);
         return locked;
       }},
      {"heap::Allocate", stand_in::FailNthHeapAllocation,
       [] {
         void* block = heap::Allocate(4);
         heap::Release(block);
         return block != nullptr;
       }},
  };
}

TEST_F(Faults, EachFiresOnceOnTheNthCall) {
  for (const FaultCase& c : FaultCases()) {
    // Armed for 3, calls 1 and 2 succeed, 3 fails, 4 and 5 succeed. By then the round for 1 has
    // already made three calls, so this also shows that counting starts at the arming and not at
    // the first call ever made.
    for (int nth : {1, 3}) {
      c.arm(nth);
      for (int call = 1; call <= nth + 2; ++call) {
        EXPECT_EQ(c.attempt(), call != nth) << c.name << ": call " << call << ", armed for " << nth;
      }
    }
  }
}

TEST_F(Faults, ZeroAndResetDisarm) {
  for (const FaultCase& c : FaultCases()) {
    // The cancelled fault would have hit the second call, so two attempts are needed to show that
    // it is gone.
    c.arm(2);
    c.arm(0);
    EXPECT_TRUE(c.attempt()) << c.name;
    EXPECT_TRUE(c.attempt()) << c.name;
    // Here the very next call would have failed, so one attempt after the reset is enough.
    c.arm(1);
    stand_in::ResetCounters();
    EXPECT_TRUE(c.attempt()) << c.name;
  }
}

TEST_F(Faults, TalliesCountCallsAndResetKeepsLiveCounts) {
  // One failed and one successful GlobalAlloc make the tally 2. The second free of the same block
  // is deliberate and gives the single bad release.
  stand_in::FailNthGlobalAlloc(1);
  EXPECT_EQ(GlobalAlloc(GHND, 4), nullptr);
  HGLOBAL block = GlobalAlloc(GHND, 4);
  void* heap_block = heap::Allocate(4);
  GlobalFree(block);
  GlobalFree(block);

  stand_in::Counters counters = stand_in::ReadCounters();
  EXPECT_EQ(counters.global_allocations, 2) << "failed calls count too";
  EXPECT_EQ(counters.heap_allocations, 1);
  EXPECT_EQ(counters.bad_releases, 1);

  // heap_block is still allocated at this point. Clearing the live counts too would make its later
  // release push them below the baseline that TearDown compares with.
  stand_in::ResetCounters();
  counters = stand_in::ReadCounters();
  EXPECT_EQ(counters.global_allocations, 0);
  EXPECT_EQ(counters.heap_allocations, 0);
  EXPECT_EQ(counters.bad_releases, 0);
  EXPECT_EQ(counters.live_heap_blocks, before_.live_heap_blocks + 1);
  heap::Release(heap_block);
}

TEST_F(Files, OnlyExistingRegularFilesOpen) {
  const std::string fifo = (test_files::ScratchDir() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = (test_files::ScratchDir() / "missing.mki").string();
  for (const std::string& name : {missing, test_files::ScratchDir().string(), fifo, std::string()}) {
    EXPECT_EQ(OpenForReading(name, FILE_SHARE_READ), INVALID_HANDLE_VALUE) << "'" << name << "'";
  }
  EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(Files, TwoHandlesCoexistWhenEachSharesWhatTheOtherDoes) {
  struct Case {
    // The second open succeeds when each side's access is covered by the other side's share mode;
    // the order of the two opens makes no difference to the rule.
    DWORD first_access, first_share, second_access, second_share;
    bool second_opens;
  };
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  const std::string path = test_files::WriteFile("shared.bin", Pattern(4));
  // For example, a writer sharing reading (W, SR) meets a reader sharing only reading (R, SR): the
  // writer permits the read, but the reader does not permit the write, so the open is refused.
  // Adding SW to the reader lets both in. FILE_SHARE_DELETE changes nothing here.
  for (const Case& c : {Case{R, 0, R, 0, false}, Case{R, 0, R, SR, false},
                        Case{R, SR, R, 0, false}, Case{R, SR, R, SR, true},
                        Case{R, SR | SD, R, SR | SD, true},
                        // Writers: the reader must share writing, the writer reading.
                        Case{W, SR, R, SR, false}, Case{W, SR, R, SR | SW, true},
                        Case{R, SR | SW, W, SR, true}, Case{R, SR, W, SR | SW, false},
                        Case{R | W, SR | SW, R, SR | SW, true}, Case{W, SW, W, SW, true}}) {
    HANDLE first = CreateFileA(path.c_str(), c.first_access, c.first_share, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileA(path.c_str(), c.second_access, c.second_share, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
        << "access " << c.first_access << " share " << c.first_share << ", then access "
        << c.second_access << " share " << c.second_share;
    // Closing INVALID_HANDLE_VALUE would count as a bad release, so a refused open is skipped.
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    CloseHandle(first);
    // An exclusive open works only if nothing is left of the earlier ones, so this also shows that
    // a refused second open left no claim on the file.
    HANDLE again = OpenForReading(path);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << "free once the holders close";
    CloseHandle(again);
  }
}

TEST_F(Files, AWriteOnlyHandleMapsNothing) {
  const std::string path = test_files::WriteFile("write-only.bin", Pattern(4));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // A PAGE_READONLY mapping needs read access, which this handle was opened without.
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  CloseHandle(file);
  EXPECT_EQ(CreateFileA(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE)
      << "no access at all is refused";
}

TEST_F(Files, OtherNamesOfAHeldFileAreHeldTooButNotOtherFiles) {
  const std::string path = test_files::WriteFile("named.bin", Pattern(4));
  const std::string hard = (test_files::ScratchDir() / "named-hard.bin").string();
  const std::string soft = (test_files::ScratchDir() / "named-soft.bin").string();
  // A hard link and a symbolic link reach the same file by other paths, so the sharing rules have
  // to go by the file's identity and not by its name.
  ASSERT_EQ(link(path.c_str(), hard.c_str()), 0);
  ASSERT_EQ(symlink(path.c_str(), soft.c_str()), 0);
  HANDLE held = OpenForReading(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const std::string& name : {hard, soft}) {
    EXPECT_EQ(OpenForReading(name, FILE_SHARE_READ), INVALID_HANDLE_VALUE) << name;
  }
  HANDLE unrelated = OpenForReading(test_files::WriteFile("unrelated.bin", Pattern(4)));
  EXPECT_NE(unrelated, INVALID_HANDLE_VALUE) << "other files are not held";
  CloseHandle(unrelated);
  CloseHandle(held);
}

TEST_F(Files, GetFileSizeGivesBothHalvesOfLiveFilesOnly) {
  const std::string path = test_files::WriteFile("sized.bin", Pattern(3000));
  HANDLE file = OpenForReading(path);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  // Starts non-zero so that the 0 for the upper half has to be written by the call.
  DWORD high = 0xDEAD;
  EXPECT_EQ(GetFileSize(file, &high), 3000u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(GetFileSize(file, nullptr), 3000u);
  // A live handle of the wrong kind gives the same error value as a closed one.
  EXPECT_EQ(GetFileSize(mapping, nullptr), INVALID_FILE_SIZE) << "a mapping is no file";
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(GetFileSize(file, &high), INVALID_FILE_SIZE);
  EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, &high), INVALID_FILE_SIZE);
}

TEST_F(Files, ClosingWhatIsNotOpenIsABadRelease) {
  const std::string path = test_files::WriteFile("closed.bin", Pattern(4));
  HANDLE file = OpenForReading(path);
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file and its mapping are two handles, and each has to be closed separately.
  EXPECT_EQ(stand_in::ReadCounters().live_handles, before_.live_handles + 2);
  EXPECT_NE(CloseHandle(mapping), FALSE);
  EXPECT_NE(CloseHandle(file), FALSE);
  EXPECT_EQ(BadReleases(), 0);

  // The tally climbs from 1 to 4, one for each refused close. Null counts here too, unlike
  // GlobalFree or heap::Release, which ignore it.
  long expected = 0;
  for (HANDLE handle : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, file, mapping}) {
    EXPECT_EQ(CloseHandle(handle), FALSE);
    EXPECT_EQ(BadReleases(), ++expected) << handle;
  }
}

TEST_F(Mappings, AskForNoMoreThanTheFileHolds) {
  struct Case {
    const char* name;
    size_t file_bytes;
    // The two halves of the wanted length; 0 and 0 together ask for the whole file.
    DWORD size_high, size_low;
    size_t mapped;  // 0: no mapping
  };
  // A high word of 1 with a low word of 0 asks for 4294967296 bytes. If the high word were
  // ignored, the request would read as 0, the whole file, and wrongly succeed. An empty file
  // cannot be mapped at all, not even as a whole.
  for (const Case& c : {Case{"longer than the file", 10, 0, 11, 0},
                        Case{"high word beyond the file", 10, 1, 0, 0},
                        Case{"empty file, whole", 0, 0, 0, 0},
                        Case{"empty file, one byte", 0, 0, 1, 0},
                        Case{"whole file", 10, 0, 0, 10},
                        Case{"exactly the file", 10, 0, 10, 10},
                        Case{"a prefix", 3000, 0, 2048, 2048}}) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> content = Pattern(c.file_bytes);
    HANDLE file = OpenForReading(test_files::WriteFile("sizes.bin", content));
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, c.size_high, c.size_low, nullptr);
    EXPECT_EQ(mapping != nullptr, c.mapped != 0);
    if (mapping != nullptr) {
      // The limit is the mapping, not the file: in the prefix case the file has 3000 bytes, yet a
      // view of 2049 is refused because the mapping ends at 2048.
      EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, c.mapped + 1), nullptr)
          << "a view no longer than the mapping";
      // A length of 0 maps everything from the offset to the end of the mapping.
      const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      ASSERT_NE(view, nullptr);
      EXPECT_EQ(std::memcmp(view, content.data(), c.mapped), 0);
      UnmapViewOfFile(view);
      CloseHandle(mapping);
    }
    CloseHandle(file);
  }
}

TEST_F(Mappings, ViewsStartAtGranularityBoundariesInsideTheMapping) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  // The offsets in the table below are built on 65536, so they would lose their meaning with
  // another granularity.
  ASSERT_EQ(system.dwAllocationGranularity, 65536u);
  const std::vector<uint8_t> content = Pattern(200000);
  HANDLE file = OpenForReading(test_files::WriteFile("offsets.bin", content));
  // The mapping stops 50000 bytes short of the file's end, so a limit taken from the file instead
  // of the mapping shows up.
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 150000, nullptr);
  ASSERT_NE(mapping, nullptr);
  struct Case {
    DWORD offset;
    SIZE_T bytes;
    size_t mapped;  // 0: refused
  };
  // 131072 + 18928 is exactly 150000, and one byte more is refused. 65537 is not a multiple of
  // 65536. 196608 is one, and lies inside the file, but is past the end of the mapping. From
  // 65536, a length of 0 gives the remaining 84464 bytes.
  for (const Case& c : {Case{65536, 0, 150000 - 65536}, Case{131072, 18928, 18928},
                        Case{131072, 18929, 0}, Case{65537, 10, 0}, Case{196608, 0, 0},
                        Case{0, 150000, 150000}}) {
    SCOPED_TRACE("offset " + std::to_string(c.offset) + ", " + std::to_string(c.bytes));
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, c.offset, c.bytes);
    EXPECT_EQ(view != nullptr, c.mapped != 0);
    if (view == nullptr) continue;
    EXPECT_EQ(std::memcmp(view, content.data() + c.offset, c.mapped), 0);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  CloseHandle(file);
}

TEST_F(Mappings, ViewsOutliveTheirHandlesUntilUnmapped) {
  const std::vector<uint8_t> content = Pattern(5000);
  HANDLE file = OpenForReading(test_files::WriteFile("outlive.bin", content));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // The file handle goes before the view is even made, and the mapping handle goes while the view
  // is in use; neither close may invalidate what was built on it.
  CloseHandle(file);
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr) << "the mapping keeps the file's content";
  CloseHandle(mapping);

  const stand_in::Counters counters = stand_in::ReadCounters();
  EXPECT_EQ(counters.live_handles, before_.live_handles);
  EXPECT_EQ(counters.live_views, before_.live_views + 1);
  EXPECT_EQ(std::memcmp(view, content.data(), content.size()), 0);

  EXPECT_NE(UnmapViewOfFile(view), FALSE);
  EXPECT_EQ(BadReleases(), 0);
  // A repeated unmap, a null and a pointer that was never a view each count as a bad release,
  // which makes 3.
  EXPECT_EQ(UnmapViewOfFile(view), FALSE);
  EXPECT_EQ(UnmapViewOfFile(nullptr), FALSE);
  EXPECT_EQ(UnmapViewOfFile(content.data()), FALSE);
  EXPECT_EQ(BadReleases(), 3);
}

TEST_F(Mappings, OnlyLiveHandlesOfTheRightKindMapOrView) {
  HANDLE file = OpenForReading(test_files::WriteFile("kinds.bin", Pattern(64)));
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_NE(mapping, nullptr);
  // A live handle of the wrong kind is refused in both directions: a mapping where a file is
  // wanted here, and a file where a mapping is wanted below.
  EXPECT_EQ(CreateFileMappingA(mapping, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(MapViewOfFile(file, FILE_MAP_READ, 0, 0, 0), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 4096, 0), nullptr)
      << "views start at a multiple of the allocation granularity";
  CloseHandle(mapping);
  CloseHandle(file);
  EXPECT_EQ(CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr), nullptr);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0), nullptr);
}

// _lread takes a POSIX descriptor here, not a HANDLE, so these tests do without the fixture and
// its handle counts.
TEST(Lread, ReadsUpToTheCountAndMovesThePosition) {
  const std::vector<uint8_t> nine = Pattern(9);
  const int short_file = open(test_files::WriteFile("nine.bin", nine).c_str(), O_RDONLY);
  ASSERT_GE(short_file, 0);
  uint8_t buffer[10];
  // The tenth byte of the pattern would be 66, so a surviving 0xEE shows that the buffer was left
  // alone there.
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(_lread(short_file, buffer, 10), 9u);
  EXPECT_EQ(std::memcmp(buffer, nine.data(), 9), 0);
  EXPECT_EQ(buffer[9], 0xEE) << "nothing written past what was read";
  EXPECT_EQ(_lread(short_file, buffer, 10), 0u) << "at the end";
  close(short_file);

  const std::vector<uint8_t> longer = Pattern(25);
  const int long_file = open(test_files::WriteFile("longer.bin", longer).c_str(), O_RDONLY);
  ASSERT_GE(long_file, 0);
  EXPECT_EQ(_lread(long_file, buffer, 10), 10u);
  // The position is checked through the descriptor itself, so a reader that buffered ahead would
  // be caught.
  EXPECT_EQ(lseek(long_file, 0, SEEK_CUR), 10);
  EXPECT_EQ(_lread(long_file, buffer, 10), 10u);
  EXPECT_EQ(std::memcmp(buffer, longer.data() + 10, 10), 0) << "carries on from there";
  close(long_file);

  // Nothing is opened after the close, so the descriptor number cannot already belong to another
  // file. HFILE_ERROR is -1, hence the cast to compare it with the unsigned result.
  EXPECT_EQ(_lread(long_file, buffer, 10), static_cast<UINT>(HFILE_ERROR)) << "closed descriptor";
}

TEST(Lread, CarriesOnAfterAShortRead) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::vector<uint8_t> bytes = Pattern(10);
  // Only 4 of the 10 bytes are in the pipe at first, so a single read would return 4. _lread has
  // to keep reading until it has the full count or meets the end.
  ASSERT_EQ(write(ends[1], bytes.data(), 4), 4);
  std::thread late_writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(ends[1], bytes.data() + 4, 6), 6);
    // Closing the write end marks the end of the data, so a read that asks again gets an answer
    // instead of waiting for good.
    close(ends[1]);
  });
  uint8_t buffer[10] = {};
  EXPECT_EQ(_lread(ends[0], buffer, 10), 10u);
  // The thread uses ends and bytes by reference, so it has to finish before they go away. Joining
  // before the read end closes also keeps its write from hitting a pipe with no reader.
  late_writer.join();
  EXPECT_EQ(std::memcmp(buffer, bytes.data(), 10), 0);
  close(ends[0]);
}

// Japanese names, one of them with a character beyond the BMP (a surrogate
// pair in UTF-16), written as UTF-8 and opened by their UTF-16 names.
TEST_F(WideNames, OpenTheFileOfTheSameName) {
  struct Case {
    const char* utf8;
    const char16_t* utf16;
  };
  // U+20BB7 is the pair D842 DFB7 in UTF-16 and the four bytes F0 A0 AE B7 in UTF-8. Converting
  // each half of the pair on its own would give a different name.
  for (const Case& c : {Case{"かなカナ.mki", u"かなカナ.mki"},
                        Case{"\xF0\xA0\xAE\xB7野家の画像.mki", u"\U00020BB7野家の画像.mki"}}) {
    // The length comes from the name, 16 bytes for the first and 23 for the second, so the size
    // alone tells which file was opened.
    const std::vector<uint8_t> content = Pattern(std::strlen(c.utf8));
    test_files::WriteFile(c.utf8, content);
    const std::u16string name = test_files::ScratchDir().u16string() + u"/" + c.utf16;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.utf8;
    EXPECT_EQ(GetFileSize(file, nullptr), content.size()) << "the very file, not another";
    EXPECT_EQ(OpenForReading((test_files::ScratchDir() / c.utf8).string()), INVALID_HANDLE_VALUE)
        << "held like a file opened by its narrow name";
    CloseHandle(file);
  }
}

TEST_F(WideNames, UnpairedSurrogatesOpenNothing) {
  test_files::WriteFile("かな", Pattern(2));
  const std::u16string dir = test_files::ScratchDir().u16string() + u"/";
  const std::u16string exists = dir + u"かな";
  HANDLE file = CreateFileW(exists.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "without the stray surrogates the name is there";
  // This handle shares nothing. Left open, it would make the opens below fail for the wrong
  // reason.
  CloseHandle(file);

  // Each name is that one with a stray surrogate: skipping it would open it.
  const char16_t high = 0xD800, low = 0xDC00;
  // Covers a stray half at the end, a stray half in the middle, and a pair in the wrong order, low
  // before high.
  for (const std::u16string& name : {exists + high, exists + low, dir + u"か" + high + u"な",
                                     dir + u"か" + low + u"な", dir + u"か" + low + high + u"な"}) {
    EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                          nullptr),
              INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
}

TEST_F(Threads, ConcurrentCallsKeepCountsAndExclusiveOpensExclusive) {
  const std::string path = test_files::WriteFile("contended.bin", Pattern(100));
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> holders{0};
  // The highest value that holders ever reached, kept so that one brief overlap among all the
  // rounds is still visible at the end.
  std::atomic<int> most_holders{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        HGLOBAL block = GlobalAlloc(GHND, 64);
        std::memset(GlobalLock(block), round, 64);
        GlobalUnlock(block);
        GlobalFree(block);
        // The memory work comes before the contended open, so it runs in every round and the
        // totals do not depend on who wins the file.
        heap::Release(heap::Allocate(16));

        HANDLE file = OpenForReading(path);
        // Losing the race for the file is expected here and is not a failure.
        if (file == INVALID_HANDLE_VALUE) continue;
        const int now = ++holders;
        int most = most_holders.load();
        // Raises the maximum without a lock. A failed exchange reloads most with the current
        // value, so the loop ends once that value is at least now.
        while (now > most && !most_holders.compare_exchange_weak(most, now)) {
        }
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        UnmapViewOfFile(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        CloseHandle(mapping);
        // Has to come before the close. Once the handle is closed another thread may open the file
        // and count itself, and the two would look like simultaneous holders.
        --holders;
        CloseHandle(file);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(most_holders.load(), 1) << "never two holders of an unshared file";
  const stand_in::Counters counters = stand_in::ReadCounters();
  EXPECT_EQ(counters.global_allocations, kThreads * kRounds);
  EXPECT_EQ(counters.heap_allocations, kThreads * kRounds);
  EXPECT_EQ(counters.bad_releases, 0);
}

}  // namespace
